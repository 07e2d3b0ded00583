#pragma once
// The answers to OpenVPN's request for the 'Auth' credentials:
//
//     username 'Auth' "<user name>"        OpenVPN: "SUCCESS: 'Auth' username entered, ..."
//     password 'Auth' "<password>"         OpenVPN: "SUCCESS: 'Auth' password entered, ..."
//
// OpenVPN splits a management line into words at blanks and takes quotes and backslashes as
// its shell-like parser does, so an unquoted password with a blank is cut at the blank and one
// that begins with a quote is refused. The value therefore goes inside double quotes with every
// backslash and double quote escaped by a backslash.
//
// What OpenVPN 2.6 cannot take is refused (credentialRefusal): construction throws
// Model::Exception, and the management interface answers such credentials as the server
// answers a wrong password, without sending them.
//   - A value longer than kMaxCredentialLength bytes: the parser of a management line keeps 256
//     bytes of a word and answers a longer one with "ERROR: Options error: Parameter at TCP:0
//     is too long (256 chars max): " and the value, then keeps waiting for the credential.
//   - A control character (bytes 0x00 to 0x1f, and 0x7f): a carriage return or line feed would
//     end the line and start a command of the value's choosing; every other one (a tab, an
//     escape) OpenVPN drops from the line unsaid, so the server would get another credential.
// (At most 256 bytes, each escaped, keep the line far below the 1024 bytes of OpenVPN's line
// buffer.) Bytes of 0x80 and above pass unchanged.
//
// Neither command ever shows its value in a log: loggedText() gives "[...]" in its place.
#include <cstddef>

#include "qvOVPNCommandSingleLineCommand.h"

namespace qvOVPN {
namespace Command {

inline constexpr std::size_t kMaxCredentialLength = 256;

// Why OpenVPN cannot take the value as a credential (a fixed text that quotes nothing of it),
// or empty when it can.
std::string credentialRefusal(const std::string& value);
// True when credentialRefusal is empty.
bool credentialAcceptable(const std::string& value);
// The value in double quotes, backslash and double quote escaped.
std::string quoteCredential(const std::string& value);

// One credential answer; Username and Password differ only in the word that starts the line.
class Credential : public SingleLineCommand {
public:
    std::string text() const override;
    std::string loggedText() const override;

protected:
    Credential(const char* keyword, const std::string& value);

private:
    const char* keyword_;
    std::string value_;
};

}  // namespace Command
}  // namespace qvOVPN
