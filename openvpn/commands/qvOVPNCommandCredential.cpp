#include "qvOVPNCommandCredential.h"

#include "qvOVPNModelException.h"

namespace qvOVPN {
namespace Command {

bool credentialAcceptable(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string quoteCredential(const std::string& value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    for (const char c : value) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

Credential::Credential(const char* keyword, const std::string& value) : keyword_(keyword), value_(value) {
    if (!credentialAcceptable(value)) {
        throw Model::Exception(std::string("The ") + keyword + " holds a line break or NUL character");
    }
}

std::string Credential::text() const { return std::string(keyword_) + " 'Auth' " + quoteCredential(value_); }

std::string Credential::loggedText() const { return std::string(keyword_) + " 'Auth' [...]"; }

}  // namespace Command
}  // namespace qvOVPN
