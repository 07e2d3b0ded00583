#pragma once
// "username 'Auth' "<user name>"": the user name OpenVPN asked for (see qvOVPNCommandCredential.h).
#include "qvOVPNCommandCredential.h"

namespace qvOVPN {
namespace Command {

class Username : public Credential {
public:
    // Throws Model::Exception when the user name holds a CR, LF or NUL.
    explicit Username(const std::string& username);
};

}  // namespace Command
}  // namespace qvOVPN
