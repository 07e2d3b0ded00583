#pragma once
// The answers to OpenVPN's request for the 'Auth' credentials:
//
//     username 'Auth' "<user name>"        OpenVPN: "SUCCESS: 'Auth' username entered, ..."
//     password 'Auth' "<password>"         OpenVPN: "SUCCESS: 'Auth' password entered, ..."
//
// OpenVPN splits a management line into words at blanks and takes quotes and backslashes as
// its shell-like parser does, so an unquoted password with a blank is cut at the blank and one
// that begins with a quote is refused. The value therefore goes inside double quotes with every
// backslash and double quote escaped by a backslash. A carriage return, line feed or NUL cannot
// be carried at all (the first two would end the line and start a command of the value's
// choosing), so such a credential is refused: construction throws Model::Exception.
//
// Neither command ever shows its value in a log: loggedText() gives "[...]" in its place.
#include "qvOVPNCommandSingleLineCommand.h"

namespace qvOVPN {
namespace Command {

// False when the value holds a carriage return, line feed or NUL.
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
