/*
 * Runs the sign-in chain behind LoginController. A stored or freshly typed session leads through
 * subscriber login, then either device password generation or device registration, and then device
 * login. Each reply decides the next request. Impl takes its request plumbing from
 * AccountFlow::Steps: startRequest hands a reply to an on<Reply> handler on a pool thread, and
 * post queues a step back to the GUI thread, where every widget and stored-account change happens.
 * The LoginDialog checks the page input and raises loginRequested, while Impl drives the busy
 * state, the status line and pop-ups. Success replaces the latest account in the container with a
 * new object that carries the new token.
 */
#include "qvUILoginController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>


#include "qvACCDeviceGeneratePasswordRequest.h"
#include "qvACCDeviceLoginRequest.h"
#include "qvACCSubscriberLoginRequest.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvCORLog.h"
#include "qvUIAccountFlow.h"
#include "qvUILoginDialog.h"
#include "qvUIOneShotTimer.h"
#include "qvUISignInPages.h"

namespace qvUI {

namespace {
using AccountPtr = std::shared_ptr<qvACC::VPN::Account>;
using AccountFlow::Flavour;

// Logged when a reply's first error code is one that isDeviceUnknown accepts.
const char kDeviceUnknown[] =
    "The stored device serial number is not registered (most likely"
    "                    the device has been removed from an account). Acquiring new serial number.";
// Fixed text put into the password field while a stored session loads. It stands for no real
// password, which is why requestFailed clears it.
const char kPasswordMask[] = "***********";

bool isDeviceUnknown(int code) { return code == 8 || code == 9; }
bool isSessionGone(int code) { return code == 20 || code == 21; }
// Only the first error's code counts. With no errors the result is 0, which neither
// isDeviceUnknown nor isSessionGone accepts, so such a reply falls through to the general failure.
int firstCode(const qvAPI::Request& request) { return request.errors().empty() ? 0 : request.errors().front().code; }
}  // namespace

// The sign-in flow. Lives on the GUI thread; the on<Reply> handlers run on pool threads, decide
// there, and post everything that touches widgets, the accounts or the timer to the GUI thread.
class LoginController::Impl : public QObject, public AccountFlow::Steps<LoginController::Impl> {
    Q_OBJECT
public:
    Impl(LoginController* owner, qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
         SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> timer)
        : Steps(accounts, notifications, trayIcon, std::move(timer)), owner_(owner) {}
    // tasks_ is closed in the body, which runs before any member or base of Impl is destroyed.
    ~Impl() override { tasks_.close(); }

    // Called once, from the LoginController constructor. The dialog's sign-up request and its
    // cancel reach the owner's registerUser and aborted signals.
    void wire() {
        dialog_.registerClickedSignal().connect([this] { emit owner_->registerUser(); });
        dialog_.cancelledSignal().connect([this] { onCancel(); });
    }

    void start(const SignInPages& pages, MainMenu* mainMenu);
    void startLogin(bool show);
    void logout(const QString& message);
    // Used by the first start to fill the e-mail field; later starts read the container directly.
    void cacheLatest() { cached_ = accounts_->latestLoggedIn(); }
    // The server ended the latest account's session: the list gets that account again without its
    // token, as a new object. The application's list is restored by assignment and so follows
    // none of its accounts' own changes; only a stored account raises the change that saves it
    // and reaches the current account. Nothing is stored when no account signed in yet.
    void clearLatestToken() {
        const AccountPtr latest = accounts_->latestLoggedIn();
        if (!qvACC::valueIsSet(latest->subscriberID())) return;
        const AccountPtr cleared = std::make_shared<qvACC::VPN::Account>(*latest);
        cleared->setAPIToken(qvACC::APIToken());
        accounts_->setLatestLoggedIn(cleared);
    }

    // Steps' device registration answered (pool thread).
    void onDeviceRegistration(qvACC::DeviceRegistrationRequest& request, qvACC::VPN::Account account);

public slots:
    void onSuccessful();

private:
    void onCancel() {
        QV_LOG_DEBUG(kLog, "Cancelling Login...");
        emit owner_->aborted();
    }
    void onLoginRequested(const qvACC::Subscriber& subscriber);
    void onSubscriberLogin(qvACC::SubscriberLoginRequest& request, const qvACC::SubscriberID& id);
    void afterSubscriberLogin(const qvACC::APIToken& token, const qvACC::SubscriberID& id);
    void resetDeviceAndRegister();
    void performPasswordGeneration(const qvACC::VPN::Account& account);
    void onPasswordGenerated(qvACC::DeviceGeneratePasswordRequest& request, qvACC::VPN::Account account);
    void performDeviceLogin(const qvACC::VPN::Account& account);
    void onDeviceLogin(qvACC::DeviceLoginRequest& request);
    void loginFinished(const qvACC::APIToken& token);
    void waitForCredentials(const qvACC::VPN::Account& account);
    // Failure displays, GUI thread. `message` is errorMessage of the failed request.
    void requestFailed(const QString& message);
    void signInFailed(const QString& message);
    void setBusy(bool busy);
    void showNotification(const QString& title, const QString& message, bool cancelPrevious);

    LoginController* owner_;
    LoginDialog dialog_;
    bool noSubscriber_ = false;
    bool signUpHidden_ = false;
    bool passwordMasked_ = false;  // the password field shows the mask, not a password
    bool signedOutNotice_ = false;  // the status line holds the "Signed Out" notice until the next attempt
    AccountPtr cached_;
    // -1 until the first start has connected the page widgets, 0 afterwards. From then on a start
    // only refills the address and brings the window up.
    int startCount_ = -1;
};

void LoginController::Impl::start(const SignInPages& pages, MainMenu* mainMenu) {
    attach(pages, mainMenu);
    dialog_.setPages(pages);
    // Any start after the first: the page is already wired, so only the latest account's address
    // is shown and the window raised.
    if (startCount_ == 0) {
        dialog_.setEmail(accounts_->latestLoggedIn()->subscriberID().text());
        if (pages_.window != nullptr) {
            pages_.window->show();
            pages_.window->raise();
        }
        return;
    }
    const SignInPages p = page();
    if (p.complete()) {
        // Connected only when the page has all its widgets; the dialog slots then work on the same
        // page through setPages.
        connect(p.signIn, &QPushButton::clicked, &dialog_, &LoginDialog::onConnectClicked);
        connect(p.signUp, &QPushButton::clicked, &dialog_, &LoginDialog::onRegisterClicked);
        connect(p.email, &QLineEdit::textEdited, &dialog_, &LoginDialog::onEmailTextChanged);
        connect(p.password, &QLineEdit::textEdited, &dialog_, &LoginDialog::onPasswordTextChanged);
    }
    // Cleared before connecting, so the dialog's sign-in request reaches exactly one handler.
    dialog_.loginRequestedSignal().disconnect_all_slots();
    dialog_.loginRequestedSignal().connect([this](const qvACC::Subscriber& subscriber) { onLoginRequested(subscriber); });
    startCount_ = 0;
    if (cached_) dialog_.setEmail(cached_->subscriberID().text());
}

void LoginController::Impl::startLogin(bool show) {
    noSubscriber_ = false;
    const SignInPages p = page();
    const AccountPtr account = accounts_->latestLoggedIn();
    // A stored token means a session from an earlier sign-in, so the flow goes straight to the
    // device steps without the form.
    const bool attempt = valueIsSet(account->apiToken());
    // The sign-out's notice stays on the page it brings up until the next sign-in attempt.
    if (attempt) signedOutNotice_ = false;
    if (p.loginStatus != nullptr && !signedOutNotice_) p.loginStatus->clear();
    // The page brought up offers the address of the account that signed in last, as it is now
    // (an address change while signed in moved it). A relogin (the internet back) leaves the
    // field to what the user may have typed over it.
    if (show) dialog_.setEmail(account->subscriberID().text());
    if (attempt) {
        QV_LOG_INFO(kLog, "Verified account credentials are valid.");
        // While the stored session loads, the form is locked and the password shows the mask.
        // setBusy(false) undoes the lock, and onSuccessful and signInFailed also re-enable forgot.
        if (p.complete()) {
            p.password->setEnabled(false);
            p.password->setText(QLatin1String(kPasswordMask));
            passwordMasked_ = true;
            p.email->setEnabled(false);
            p.signIn->setEnabled(false);
            p.signIn->setText(tr("LOADING YOUR ACCOUNT..."));
            p.forgot->setEnabled(false);
        }
        // A valid device is tried as it is; any other device is emptied and a new one registered.
        if (account->device().isValid()) {
            performDeviceLogin(*account);
        } else {
            resetDeviceAndRegister();
        }
    } else {
        p.showPage(p.loginPage);
        // No address at all: the window is not raised, and noSubscriber_ keeps the sign-up link
        // available.
        if (!valueIsSet(account->subscriberID())) {
            noSubscriber_ = true;
        } else if (show && p.window != nullptr) {
            p.window->show();
            p.window->raise();
        }
    }
    // Runs the first time a call has an address or a stored token; signUpHidden_ keeps later calls
    // from repeating it.
    if (!noSubscriber_ && !signUpHidden_) {
        dialog_.hideSignUpLink();
        signUpHidden_ = true;
    }
}

void LoginController::Impl::onLoginRequested(const qvACC::Subscriber& subscriber) {
    // Reset so that a failure keeps the typed password instead of clearing it as a mask.
    passwordMasked_ = false;  // the field holds what the user typed
    signedOutNotice_ = false;
    const SignInPages p = page();
    if (p.complete()) {
        p.signIn->setText(tr("LOADING YOUR ACCOUNT..."));
        setBusy(true);
    }
    // The id comes from the typed login and is captured by the reply handler, which runs later on
    // a pool thread.
    const qvACC::SubscriberID id(subscriber.login());
    startRequest<qvACC::SubscriberLoginRequest>(
        qvACC::SubscriberLoginRequest(subscriber),
        [id](Impl& self, qvACC::SubscriberLoginRequest& request) { self.onSubscriberLogin(request, id); });
}

void LoginController::Impl::onSubscriberLogin(qvACC::SubscriberLoginRequest& request, const qvACC::SubscriberID& id) {
    // Pool thread. Only copied values (token, id, message) go into the posted steps, never the
    // request.
    const qvACC::APIToken token = request.apiToken();
    if (valueIsSet(token)) {
        post([token, id](Impl& self) { self.afterSubscriberLogin(token, id); });
        return;
    }
    QV_LOG_ERROR(kLog, "Subscriber log in failed.");
    qvAPI::log(request.request());
    const QString message = LoginController::errorMessage(request.request());
    post([message](Impl& self) { self.requestFailed(message); });
}

void LoginController::Impl::afterSubscriberLogin(const qvACC::APIToken& token, const qvACC::SubscriberID& id) {
    if (mainMenu_ != nullptr) clearOnboardingPending(*mainMenu_);
    // The latest account becomes this copy with the new token before the device is checked. That
    // way startLogin and resetDeviceAndRegister find this session in the container.
    qvACC::VPN::Account copy(*accounts_->accountFor(id));
    copy.setAPIToken(token);
    accounts_->setLatestLoggedIn(std::make_shared<qvACC::VPN::Account>(copy));
    // Example: an account for this address with a device id and password goes back to
    // startLogin(true), which now sees the token and runs device login. With the id but no
    // password, only a new password is generated.
    if (valueIsSet(copy.device().id()) && copy.subscriberID() == id) {
        QV_LOG_INFO(kLog, "User email address matches stored credentials.");
        if (valueIsSet(copy.device().password())) {
            startLogin(true);
        } else {
            performPasswordGeneration(copy);
        }
        return;
    }
    // A different address or no device id: the copy takes the typed address and a whole new device
    // is registered.
    copy.setSubscriberID(id);
    registerDevice(copy);
}

void LoginController::Impl::resetDeviceAndRegister() {
    const AccountPtr latest = accounts_->latestLoggedIn();
    // Empties the device of the stored latest account itself, then registers from it. Reached on
    // the GUI thread, from startLogin or a step posted by onDeviceLogin.
    latest->setDevice(qvACC::Device());
    registerDevice(*latest);
}

void LoginController::Impl::onDeviceRegistration(qvACC::DeviceRegistrationRequest& request,
                                                 qvACC::VPN::Account account) {
    QV_LOG_INFO(kLog, "Device registration completed");
    // Pool thread. ID and password come from the reply; a pair that is not valid counts as
    // failure.
    const qvACC::Device device(request.deviceID(), request.devicePassword());
    if (device.isValid()) {
        account.setDevice(device);
        // The copy gets the new device and token before it is posted to waitForCredentials.
        account.setAPIToken(request.apiToken());
        post([account](Impl& self) { self.waitForCredentials(account); });
        return;
    }
    QV_LOG_ERROR(kLog, "Device registration failed.");
    qvAPI::log(request.request());
    QV_LOG_WARN(kLog, "Re-starting login to get new session.");
    const QString message = LoginController::errorMessage(request.request());
    post([message](Impl& self) {
        // Clearing the token first means the next startLogin finds no stored session and shows the
        // form instead of retrying the device steps.
        self.clearLatestToken();
        self.requestFailed(message);
    });
}

void LoginController::Impl::performPasswordGeneration(const qvACC::VPN::Account& account) {
    startRequest<qvACC::DeviceGeneratePasswordRequest>(
        qvACC::DeviceGeneratePasswordRequest(account.apiToken(), account.device().id()),
        [account](Impl& self, qvACC::DeviceGeneratePasswordRequest& request) {
            self.onPasswordGenerated(request, account);
        });
}

void LoginController::Impl::onPasswordGenerated(qvACC::DeviceGeneratePasswordRequest& request,
                                                qvACC::VPN::Account account) {
    // Keeps the stored device id and takes only the new password from the reply.
    const qvACC::Device device(account.device().id(), request.devicePassword());
    if (device.isValid()) {
        account.setDevice(device);
        account.setAPIToken(request.apiToken());
        post([account](Impl& self) { self.waitForCredentials(account); });
        return;
    }
    // Unknown device: emptied on this handler's own copy, and registration starts from that copy
    // here rather than through a posted step.
    if (isDeviceUnknown(firstCode(request.request()))) {
        QV_LOG_WARN(kLog, kDeviceUnknown);
        account.setDevice(qvACC::Device());
        registerDevice(account);
        return;
    }
    QV_LOG_ERROR(kLog, "Generate password request failed.");
    qvAPI::log(request.request());
    const QString message = LoginController::errorMessage(request.request());
    post([message](Impl& self) { self.requestFailed(message); });
}

void LoginController::Impl::performDeviceLogin(const qvACC::VPN::Account& account) {
    startRequest<qvACC::DeviceLoginRequest>(
        qvACC::DeviceLoginRequest(account.apiToken(), account.device()),
        [](Impl& self, qvACC::DeviceLoginRequest& request) { self.onDeviceLogin(request); });
}

void LoginController::Impl::onDeviceLogin(qvACC::DeviceLoginRequest& request) {
    if (request.isLoggedIn()) {
        const qvACC::APIToken token = request.apiToken();
        post([token](Impl& self) { self.loginFinished(token); });
        return;
    }
    // Example: a first code of 8 or 9 resets and re-registers the device. 20 or 21 clears the
    // token and shows the failure. Any other code, or none, only shows the failure.
    const int code = firstCode(request.request());
    if (isDeviceUnknown(code)) {
        QV_LOG_WARN(kLog, kDeviceUnknown);
        // Posted, because resetDeviceAndRegister changes the stored latest account.
        post([](Impl& self) { self.resetDeviceAndRegister(); });
        return;
    }
    qvAPI::log(request.request());
    const QString message = LoginController::errorMessage(request.request());
    const bool sessionGone = isSessionGone(code);
    if (sessionGone) QV_LOG_WARN(kLog, "API session expired. Re-starting login to get new session.");
    post([message, sessionGone](Impl& self) {
        if (sessionGone) self.clearLatestToken();
        // Unlike requestFailed, this always clears the password, whether typed or masked.
        self.signInFailed(message);
    });
}

void LoginController::Impl::loginFinished(const qvACC::APIToken& token) {
    QV_LOG_DEBUG(kLog, "Login finished successfully.");
    // A new account object: the list compares by content, so the same object changed in place
    // would read as "the same" and the application would never hear of the sign-in.
    const AccountPtr signedIn = std::make_shared<qvACC::VPN::Account>(*accounts_->latestLoggedIn());
    signedIn->setAPIToken(token);
    accounts_->setLatestLoggedIn(signedIn);
    onSuccessful();
}

void LoginController::Impl::waitForCredentials(const qvACC::VPN::Account& account) {
    // storeAndWait receives the account with its new device and token, together with the log text
    // about the wait.
    storeAndWait(account, "Set account. Waiting 5 seconds for password to propogate.");
}

void LoginController::Impl::onSuccessful() {
    QV_LOG_INFO(kLog, "Successful login of user account");
    // Emitted before the page is touched, so it is raised even when the page is incomplete and the
    // rest is skipped.
    emit owner_->successful();
    const SignInPages p = page();
    if (!p.complete()) return;
    // A user on the Wi-Fi security page stays there; otherwise the menu page comes up.
    if (!p.isShowing(p.wifiSecurityPage)) p.showPage(p.menuPage);
    p.signIn->setText(tr("SIGN IN"));
    // Once signed in, sign-up stays disabled and its line hidden, and forgot is re-enabled after
    // the locked loading state.
    p.signUp->setEnabled(false);
    p.signUpLabel->hide();
    setBusy(false);
    p.forgot->setEnabled(true);
    if (mainMenu_ != nullptr) {
        clearOnboardingPending(*mainMenu_);
        refreshAccountViews(*mainMenu_);
    }
}

// The web API's message, or ours when it gave none; a pop-up only while the window is out of view.
void LoginController::Impl::logout(const QString& message) {
    const QString text = message.trimmed().isEmpty() ? tr("Your session has ended. Please sign in again.") : message;
    showNotification(tr("Signed Out"), text, true);
    // Set after the status line received the notice. startLogin then keeps it there until a call
    // with a stored token or the next typed sign-in.
    signedOutNotice_ = true;
}

void LoginController::Impl::requestFailed(const QString& message) {
    showNotification(tr("Sign in error"), message, false);
    // Read before the reset, so the mask is cleared only when this failure ends a stored-session
    // load.
    const bool masked = passwordMasked_;
    passwordMasked_ = false;
    const SignInPages p = page();
    if (!p.complete()) return;
    p.signIn->setText(tr("SIGN IN"));
    // The user's own password is kept; the mask shown while a stored session loaded is not a
    // password (SIGN IN would send its digest).
    if (masked) p.password->clear();
    setBusy(false);
}

void LoginController::Impl::signInFailed(const QString& message) {
    showNotification(tr("Sign in error"), message, false);
    passwordMasked_ = false;
    const SignInPages p = page();
    if (!p.complete()) return;
    p.signIn->setText(tr("SIGN IN"));
    // Also re-enables forgot, which the stored-session load disabled.
    p.password->clear();
    setBusy(false);
    p.forgot->setEnabled(true);
}

void LoginController::Impl::setBusy(bool busy) {
    // Missing widgets are skipped, so this also works on a page that is not complete.
    const SignInPages p = page();
    for (QWidget* widget : {static_cast<QWidget*>(p.email), static_cast<QWidget*>(p.password),
                            static_cast<QWidget*>(p.signIn)}) {
        if (widget != nullptr) widget->setEnabled(!busy);
    }
}

void LoginController::Impl::showNotification(const QString& title, const QString& message, bool cancelPrevious) {
    const SignInPages p = page();
    if (p.loginStatus != nullptr) {
        // The status line, when present, always receives the message as rich text with working
        // links, since the device-limit message carries one.
        p.loginStatus->setTextFormat(Qt::RichText);
        p.loginStatus->setText(AccountFlow::richText(message));
        p.loginStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                               Qt::LinksAccessibleByKeyboard);
        p.loginStatus->setOpenExternalLinks(true);
    }
    // A pop-up appears only while the window is missing or hidden. cancelPrevious is true only for
    // the Signed Out notice.
    if (p.window != nullptr && p.window->isVisible()) return;
    AccountFlow::popUp(notifications_, title, message, cancelPrevious);
}

LoginController::LoginController(qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
                                 SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> credentialsTimer)
    : QObject(nullptr), impl_(std::make_unique<Impl>(this, accounts, notifications, trayIcon, std::move(credentialsTimer))) {
    // Wired at once, so the dialog's sign-up and cancel events reach this object's signals before
    // any start.
    impl_->wire();
}

LoginController::~LoginController() = default;

void LoginController::start(MainMenu& window) { impl_->start(SignInPages::of(window), &window); }

void LoginController::start(const SignInPages& pages) { impl_->start(pages, nullptr); }

void LoginController::login() { impl_->startLogin(true); }

void LoginController::relogin() { impl_->startLogin(false); }

void LoginController::logout(const QString& message) { impl_->logout(message); }

void LoginController::onAccountsChanged() { impl_->cacheLatest(); }

// AccountFlow::errorMessage picks the sign-in wording through Flavour::SignIn.
QString LoginController::errorMessage(const qvAPI::Request& request) {
    return AccountFlow::errorMessage(request, Flavour::SignIn);
}

}  // namespace qvUI

#include "qvUILoginController.moc"
