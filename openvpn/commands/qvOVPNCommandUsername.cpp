#include "qvOVPNCommandUsername.h"

namespace qvOVPN {
namespace Command {

Username::Username(const std::string& username) : Credential("username", username) {}

}  // namespace Command
}  // namespace qvOVPN
