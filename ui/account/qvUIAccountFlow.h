#pragma once
// What the sign-in and account-creation controllers share: the user message of a finished
// account request, the computer name sent with a device registration, the pop-up of a failure,
// and the flow's base (Steps): the collaborators both flows hold, the pages and window `start`
// attaches, the way back from the pool, the device registration, and the outcome recorded.
//
// Both flows end the same way: the account with its new device and session becomes the account
// list's latest, stored as a new object (the list compares by content and follows only accounts
// it stores; the application's list, restored by assignment, hears of nothing changed in place),
// and `successful` follows the 5 s credentials wait. The current account follows the list (the
// application's onAccountsChanged); the other accounts' entries stay.
//
// The messages are qvUIAccountMessages.h's (the flavours and their texts live there).
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "qvACCDeviceRegistrationRequest.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvCORLog.h"
#include "qvUIAccountMessages.h"
#include "qvUIOneShotTimer.h"
#include "qvUISignInPages.h"
#include "qvUIWindowTasks.h"

namespace qvAPI {
class Request;
}

namespace qvUI {

class MainMenu;
class NotificationManager;
class SystemIconViewController;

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

// The base of a flow's Impl (CRTP; Impl has onSuccessful and onDeviceRegistration). The way
// back from the pool: startRequest() runs a request on the pool and its handler on that pool
// thread (the request is not cancelled when the flow goes), post() runs work on the GUI thread;
// each only while the flow's tasks are open (qvUIWindowTasks.h). The Impl's destructor closes
// `tasks_` first. GUI thread, but for what the comments say runs on the pool.
template <class Impl>
class Steps {
protected:
    // credentialsTimer: a real single-shot timer when none is given (tests pass their own).
    Steps(qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
          SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> credentialsTimer)
        : accounts_(accounts),
          notifications_(notifications),
          trayIcon_(trayIcon),
          credentialsTimer_(credentialsTimer ? std::move(credentialsTimer) : std::make_unique<QtOneShotTimer>()) {}

    void post(std::function<void(Impl&)> work) {
        tasks_.post([this, work] { work(self()); });
    }
    template <class T>
    void startRequest(const T& request, std::function<void(Impl&, T&)> done) {
        tasks_.start(std::make_shared<T>(request), [this, done](T& finished) { done(self(), finished); },
                     WindowTasks::OnClose::RunToEnd);
    }

    // The pages (and the main window, when it is the window) the flow works on from now on.
    void attach(const SignInPages& pages, MainMenu* mainMenu) {
        pages_ = pages;
        mainMenu_ = mainMenu;
    }
    const SignInPages& page() const { return pages_; }

    // Registers this machine as a device of the account (its session, this computer's name); the
    // reply goes to Impl::onDeviceRegistration on the pool thread, with the account. Any thread.
    void registerDevice(const qvACC::VPN::Account& account) {
        const std::string name = computerName();
        startRequest<qvACC::DeviceRegistrationRequest>(
            qvACC::DeviceRegistrationRequest(account.apiToken(), name),
            [account](Impl& self, qvACC::DeviceRegistrationRequest& request) {
                self.onDeviceRegistration(request, account);
            });
    }

    // The flow's outcome (GUI thread): the account becomes the list's latest, stored as a new
    // object, and Impl::onSuccessful runs once the credentials wait is over. `line`: the flow's
    // DEBUG line for it.
    void storeAndWait(const qvACC::VPN::Account& account, const char* line) {
        accounts_->setLatestLoggedIn(std::make_shared<qvACC::VPN::Account>(account));
        QV_LOG_DEBUG(kLog, line);
        credentialsTimer_->start(kCredentialsWaitMs, tasks_.whileOpen([this] { self().onSuccessful(); }));
    }

    qvACC::VPN::AccountsContainer* const accounts_;
    NotificationManager* const notifications_;
    SystemIconViewController* const trayIcon_;  // kept; the flows do not use it
    SignInPages pages_;                          // empty until start
    MainMenu* mainMenu_ = nullptr;
    WindowTasks tasks_;
    std::unique_ptr<OneShotTimer> credentialsTimer_;  // destroyed before the tasks its wait runs under

private:
    Impl& self() { return static_cast<Impl&>(*this); }
};

}  // namespace AccountFlow
}  // namespace qvUI
