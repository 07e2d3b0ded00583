#include "qvOVPNCommandPassword.h"

namespace qvOVPN {
namespace Command {

Password::Password(const std::string& password) : Credential("password", password) {}

}  // namespace Command
}  // namespace qvOVPN
