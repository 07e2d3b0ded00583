#pragma once
// What the sign-in and account-creation controllers share: the user message of a finished
// account request, the computer name sent with a device registration, the pop-up of a failure,
// and starting a request as a task on the shared pool.
//
// The messages are qvUIAccountMessages.h's (the flavours and their texts live there).
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "qvUIAccountMessages.h"
#include "qvUIOneShotTimer.h"
#include "qvUIWindowTasks.h"

namespace qvAPI {
class Request;
}

namespace qvUI {

class NotificationManager;

namespace AccountFlow {

using Flavour = AccountMessages::Flavour;

inline constexpr int kCredentialsWaitMs = 5000;  // a new device password is not used before
inline constexpr int kPopUpMs = 1000000;
inline constexpr int kPopUpMargin = 20;
inline constexpr int kPopUpDrop = 410;

// AccountMessages::errorMessage and AccountMessages::richText.
QString errorMessage(const qvAPI::Request& request, Flavour flavour);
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
