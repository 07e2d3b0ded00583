/*
 * Checks, quotes and formats the 'Auth' username and password lines; the constructor refuses any
 * value OpenVPN could not take, so text() only ever quotes an acceptable one.
 */
#include "qvOVPNCommandCredential.h"

#include "qvOVPNModelException.h"

namespace qvOVPN {
namespace Command {

std::string credentialRefusal(const std::string& value) {
    if (value.size() > kMaxCredentialLength) {
        return "is longer than the " + std::to_string(kMaxCredentialLength) + " bytes OpenVPN takes";
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab (0x09) or line feed (0x0a) is refused; the UTF-8 bytes of "ü", 0xc3 0xbc, pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7f) return "holds a line break, NUL or other control character";
    }
    return "";
}

bool credentialAcceptable(const std::string& value) { return credentialRefusal(value).empty(); }

std::string quoteCredential(const std::string& value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    for (const char c : value) {
        // Example: the value a"b\c becomes "a\"b\\c", one backslash before each quote and
        // backslash.
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

Credential::Credential(const char* keyword, const std::string& value) : keyword_(keyword), value_(value) {
    const std::string why = credentialRefusal(value);
    if (!why.empty()) throw Model::Exception(std::string("The ") + keyword + " " + why);
}

std::string Credential::text() const { return std::string(keyword_) + " 'Auth' " + quoteCredential(value_); }

std::string Credential::loggedText() const { return std::string(keyword_) + " 'Auth' [...]"; }

}  // namespace Command
}  // namespace qvOVPN
