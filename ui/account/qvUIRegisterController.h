#pragma once
// qvUI::RegisterController: creates a new subscriber account from the main window's
// account-creation page and registers this machine as its device, so the user ends up signed in
// as after a sign-in:
//
//   start -> (page validated by the dialog) -> subscriber registration -> device registration
//         -> the account list's latest -> 5 s -> successful, setSignoutEmail
//
// Every attempt starts from a new, empty account, never from the account signed in last: none of
// its region, device or session goes with it. The attempt's own copy travels through the steps
// (the subscriber's session token and id, then the device), and nothing is stored before the
// device registration succeeded. Then, as after a sign-in, the new account becomes the list's
// latest (AccountFlow::Steps::storeAndWait), the current account follows the list, and the other
// accounts' entries stay. Nothing is retried; a failure shows its message on the page (and as a
// pop-up while the window is hidden) and makes the page usable again.
//
// Owned by the application object; lives on the GUI thread. Replies are handled on pool threads
// and every widget or account change is posted back through the controller's tasks. The
// tray icon controller is kept and not used by this flow. `offline` is declared, never raised.
#include <QObject>
#include <QString>

#include <memory>

namespace qvACC {
namespace VPN {
class AccountsContainer;
}
}  // namespace qvACC
namespace qvAPI {
class Request;
}

namespace qvUI {

class MainMenu;
class NotificationManager;
class OneShotTimer;
class SystemIconViewController;
struct SignInPages;

class RegisterController : public QObject {
    Q_OBJECT
public:
    // credentialsTimer: the 5 s wait before `successful`; a real one when none is given.
    RegisterController(qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
                       SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> credentialsTimer = nullptr);
    ~RegisterController() override;

    // Attaches the main window and (re)connects the page; repeated calls never double a connection.
    void start(MainMenu& window);
    // The same on the pages of any widget holding the main window's form (tests).
    void start(const SignInPages& pages);
    // The internet is back: emits `online`.
    void reconnected();

    // The user message for a finished request, plain text (replies' texts are never markup here).
    static QString errorMessage(const qvAPI::Request& request);

    class Impl;

signals:
    void successful();
    void aborted();
    void loginUser();
    void offline();
    void online();
    void setSignoutEmail();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvUI
