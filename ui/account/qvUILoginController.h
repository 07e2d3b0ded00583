#pragma once
// qvUI::LoginController: signs the user in to the web API on the main window's sign-in page and
// makes sure the machine holds valid device credentials for the VPN. It chains up to four
// account requests (subscriber login, device registration, device password generation, device
// login), records the outcome in the accounts container (which the application saves through
// the service) and reports it with `successful`, `aborted` and `registerUser`.
//
//   stored token, complete device   startLogin -> device login -> successful at once
//   stored token, no/half device    startLogin -> device registration -> 5 s -> successful
//   user sign-in                    subscriber login -> complete stored device: device login
//                                                    -> stored device id: password generation
//                                                    -> otherwise: device registration
//   device unknown (8, 9)           device emptied -> device registration
//   session gone (20, 21)           token cleared, failure shown
//
// A new device password is never used for 5 s after it was issued (the credentials timer).
//
// Owned by the application object; lives on the GUI thread. Request replies are handled on pool
// threads and every widget, account or timer change is posted back to the GUI thread through the
// controller's own tasks (qvUIWindowTasks.h). The tray icon controller is kept and not used by the sign-in flow.
// No password, digest or token reaches a log line.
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

class LoginController : public QObject {
    Q_OBJECT
public:
    // credentialsTimer: the 5 s wait before `successful` after new device credentials; a real
    // single-shot timer when none is given (tests pass their own).
    LoginController(qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
                    SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> credentialsTimer = nullptr);
    ~LoginController() override;

    // Attaches the main window; the first call connects the sign-in page to the dialog.
    void start(MainMenu& window);
    // The same on the pages of any widget holding the main window's form (the onboarding flag
    // and the window's account views are then left alone): what tests use.
    void start(const SignInPages& pages);
    // startLogin with the window shown (login) or left as it is (relogin).
    void login();
    void relogin();
    // The "Signed Out" notice with the web API's message ("Your session has ended. Please sign
    // in again." when it gave none): on the sign-in page's status line, where it stays until the
    // next sign-in attempt, and as a pop-up when the window is not shown at the call.
    void logout(const QString& message);

    // The user message for a finished request: plain text, except the device-limit message
    // (code 610), which carries a link to the accounts web site built here.
    static QString errorMessage(const qvAPI::Request& request);

    class Impl;

signals:
    void successful();
    void aborted();
    void registerUser();

public slots:
    void onAccountsChanged();

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvUI
