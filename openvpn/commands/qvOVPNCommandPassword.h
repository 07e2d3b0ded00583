#pragma once
// "password 'Auth' "<password>"": the password OpenVPN asked for (see qvOVPNCommandCredential.h).
#include "qvOVPNCommandCredential.h"

namespace qvOVPN {
namespace Command {

class Password : public Credential {
public:
    // Throws Model::Exception when the password holds a CR, LF or NUL.
    explicit Password(const std::string& password);
};

}  // namespace Command
}  // namespace qvOVPN
