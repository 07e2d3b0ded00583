#pragma once
// What the sign-in and account-creation controllers share: the user message of a finished
// account request, the computer name sent with a device registration, the pop-up of a failure,
// and starting a request as a task on the shared pool.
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
// never taken as markup (richText below).
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "qvUIOneShotTimer.h"
#include "qvUIWindowTasks.h"

namespace qvAPI {
class Request;
}

namespace qvUI {

class NotificationManager;

namespace AccountFlow {

enum class Flavour {
    SignIn,        // translation context "qvUI::LoginController"
    Registration,  // translation context "qvUI::RegisterController"
};

inline constexpr int kCredentialsWaitMs = 5000;  // a new device password is not used before
inline constexpr int kPopUpMs = 1000000;
inline constexpr int kPopUpMargin = 20;
inline constexpr int kPopUpDrop = 410;

QString errorMessage(const qvAPI::Request& request, Flavour flavour);
// The message as rich text for a label that opens links: the locally built 610 message stays as
// it is, every other text is escaped.
QString richText(const QString& message);

// This machine's name ("Computer" with ERROR "Error in retrieving the computer name." when it
// cannot be read), logged as INFO "Retrieved Computer Name: <name>".
std::string computerName();

// A red pop-up placed 20 pixels inside the bottom-right corner of the primary screen's
// available area and then 410 pixels lower, queued for 1000000 ms; earlier pop-ups are
// cancelled first when asked. GUI thread.
void popUp(NotificationManager* notifications, const QString& title, const QString& message, bool cancelPrevious);

// The way back from the pool for a flow's Impl: startRequest() runs a request on the pool and
// its handler on that pool thread (the request is not cancelled when the flow goes), post() runs work on the GUI thread, afterCredentialsWait()
// runs work when the credentials wait is over; each only while the flow's tasks are open
// (qvUIWindowTasks.h). The Impl's destructor closes `tasks_` first.
template <class Impl>
class Steps {
protected:
    void post(std::function<void(Impl&)> work) {
        tasks_.post([this, work] { work(self()); });
    }
    template <class T>
    void startRequest(const T& request, std::function<void(Impl&, T&)> done) {
        tasks_.start(std::make_shared<T>(request), [this, done](T& finished) { done(self(), finished); },
                     WindowTasks::OnClose::RunToEnd);
    }
    void afterCredentialsWait(OneShotTimer& timer, std::function<void(Impl&)> work) {
        timer.start(kCredentialsWaitMs, tasks_.whileOpen([this, work] { work(self()); }));
    }

    WindowTasks tasks_;

private:
    Impl& self() { return static_cast<Impl&>(*this); }
};

}  // namespace AccountFlow
}  // namespace qvUI
