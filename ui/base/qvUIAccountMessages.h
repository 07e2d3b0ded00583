#pragma once
// The user's message for a finished account request of the web API: the one wording of a failure
// the sign-in and account-creation pages show, and the main window's own account requests too.
//
// Message of a request, first rule that applies:
//   API errors listed     the reply's custom "message" when there is one, else the table text of
//                         the first code, else "API error: (<prefix><code>)"
//   HTTP status not 0/200 "HTTP error: (HTTP<status>)."
//   CONNECT not 0/200     "An HTTP proxy is preventing signing in. ..."
//   network code not 0    6, 56: "Could not connect to the internet. ..."; any other code
//                         "Network Error: (NET<code>)." + libcurl's text (sign-in), or
//                         "Network error: (NET<code>)." alone (account creation)
//   otherwise             "An error occurred while signing in."
// Every message is plain text, except the sign-in flavour of code 610, which links to the
// accounts web site: that one link is built here from the host setting. Texts of a reply are
// never taken as markup (richText below). Plain functions; any thread (translations are read).
#include <QString>

namespace qvAPI {
class Request;
}

namespace qvUI {
namespace AccountMessages {

enum class Flavour {
    SignIn,        // translation context "qvUI::LoginController"
    Registration,  // translation context "qvUI::RegisterController"
};

QString errorMessage(const qvAPI::Request& request, Flavour flavour);
// The message as rich text for a label that opens links: the locally built 610 message stays as
// it is, every other text is escaped.
QString richText(const QString& message);

}  // namespace AccountMessages
}  // namespace qvUI
