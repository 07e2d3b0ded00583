#pragma once
// "username 'Auth' "<user name>"": the user name OpenVPN asked for (see qvOVPNCommandCredential.h).
#include "qvOVPNCommandCredential.h"

namespace qvOVPN {
namespace Command {

class Username : public Credential {
public:
    // Throws Model::Exception when OpenVPN cannot take the user name (qvOVPNCommandCredential.h).
    explicit Username(const std::string& username);
};

}  // namespace Command
}  // namespace qvOVPN
