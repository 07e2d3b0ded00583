#pragma once
// "password 'Auth' "<password>"": the password OpenVPN asked for (see qvOVPNCommandCredential.h).
#include "qvOVPNCommandCredential.h"

namespace qvOVPN {
namespace Command {

class Password : public Credential {
public:
    // Throws Model::Exception when OpenVPN cannot take the password (qvOVPNCommandCredential.h).
    explicit Password(const std::string& password);
};

}  // namespace Command
}  // namespace qvOVPN
