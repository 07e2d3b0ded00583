/*
 * Runs the account-creation flow behind RegisterController. start attaches the main window's
 * pages, connects their widgets to the dialog's slots and routes the dialog's register request
 * into a subscriber registration that begins from an empty account. The subscriber reply, handled
 * on a pool thread, adds the session token and subscriber id to that account and moves on to
 * device registration through the Steps base. The device reply posts storeAndWait to the GUI
 * thread. onSuccessful then resets the page and emits the controller's signals. A failure at
 * either step posts requestFailed with a message computed from the request. The public class only
 * forwards to its Impl.
 */
#include "qvUIRegisterController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qvACCSubscriberRegisterRequest.h"
#include "qvCORLog.h"
#include "qvUIAccountFlow.h"
#include "qvUIOneShotTimer.h"
#include "qvUIRegisterDialog.h"
#include "qvUISettings.h"
#include "qvUISignInPages.h"

namespace qvUI {

namespace {
using AccountFlow::Flavour;
// The wait text handed to storeAndWait once the device is registered.
const char kCredentialsWait[] = "Set account.  Waiting 5 seconds for password to propogate.";
}  // namespace

// The account-creation flow. Lives on the GUI thread; the on<Reply> handlers run on pool threads
// and post every widget or account change to the GUI thread.
class RegisterController::Impl : public QObject, public AccountFlow::Steps<RegisterController::Impl> {
    Q_OBJECT
public:
    // Steps receives the account list, notifications, tray icon and timer; owner_ serves only to
    // emit the public controller's signals.
    Impl(RegisterController* owner, qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
         SystemIconViewController* trayIcon, std::unique_ptr<OneShotTimer> timer)
        : Steps(accounts, notifications, trayIcon, std::move(timer)), owner_(owner) {}
    // Runs in the destructor body, so tasks_ is closed while dialog_ and the base are still alive.
    ~Impl() override { tasks_.close(); }

    // Called once, from the controller's constructor; these two connections do not depend on the
    // pages, so start never redoes them.
    void wire() {
        dialog_.loginClickedSignal().connect([this] { emit owner_->loginUser(); });
        dialog_.cancelledSignal().connect([this] {
            dialog_.hideAnimated();
            emit owner_->aborted();
        });
    }

    void start(const SignInPages& pages, MainMenu* mainMenu);
    // Steps' device registration answered (pool thread).
    void onDeviceRegistration(qvACC::DeviceRegistrationRequest& request, qvACC::VPN::Account account);

public slots:
    void onSuccessful();

private:
    void onCreateAccountRequested(const qvACC::Subscriber& subscriber, const std::string& displayName,
                                  const qvACC::VPN::Account& account);
    void onSubscriberRegister(qvACC::SubscriberRegisterRequest& request, qvACC::VPN::Account account,
                              const qvACC::SubscriberID& id);
    void performDeviceRegistration(const qvACC::VPN::Account& account);
    // GUI thread: the message on the page (and as a pop-up while the window is hidden), the
    // page usable again.
    void requestFailed(const QString& message);
    void setBusy(bool busy);

    RegisterController* owner_;
    RegisterDialog dialog_;
    std::string affiliateId_;
};

void RegisterController::Impl::start(const SignInPages& pages, MainMenu* mainMenu) {
    QV_LOG_INFO(kLog, "In start for RegisterController.");
    dialog_.setPages(pages);
    attach(pages, mainMenu);
    // When any page widget is missing, no widget connections are made, but the register handler
    // below is still replaced.
    const SignInPages p = page();
    if (p.complete()) {
        // Made anew each time: never doubled, and after every other slot of the same signal.
        const auto rewire = [this](auto* sender, auto signal, auto slot) {
            disconnect(sender, signal, &dialog_, slot);
            connect(sender, signal, &dialog_, slot);
        };
        rewire(p.registerSignUp, &QPushButton::clicked, &RegisterDialog::onRegisterClicked);
        rewire(p.registerSignIn, &QPushButton::clicked, &RegisterDialog::onLoginClicked);
        for (QLineEdit* field : {p.registerEmail, p.registerPassword1, p.registerPassword2}) {
            rewire(field, &QLineEdit::textChanged, &RegisterDialog::onTextChanged);
        }
    }
    // Drops the handler from an earlier start so one validated click gives one request.
    dialog_.registerRequestedSignal().disconnect_all_slots();
    // A new account starts from nothing: none of the account signed in last (its region, its
    // device) goes with it.
    dialog_.registerRequestedSignal().connect([this](const qvACC::Subscriber& subscriber, const std::string& displayName) {
        onCreateAccountRequested(subscriber, displayName, qvACC::VPN::Account());
    });
    // Read on each start, so a changed affiliate setting reaches the next attempt.
    affiliateId_ = Settings().affiliateId();
}

void RegisterController::Impl::onCreateAccountRequested(const qvACC::Subscriber& subscriber,
                                                        const std::string& displayName,
                                                        const qvACC::VPN::Account& account) {
    const SignInPages p = page();
    if (p.complete()) p.registerSignUp->setText(tr("Creating account..."));
    // Fields and buttons stay disabled until requestFailed or onSuccessful re-enables them.
    setBusy(true);
    const qvACC::SubscriberID id(subscriber.login());
    // The callback gets this Impl and the answered request; account and id are captured by value,
    // so each attempt carries its own copies through the steps.
    startRequest<qvACC::SubscriberRegisterRequest>(
        qvACC::SubscriberRegisterRequest(subscriber, displayName, affiliateId_),
        [account, id](Impl& self, qvACC::SubscriberRegisterRequest& request) {
            self.onSubscriberRegister(request, account, id);
        });
}

void RegisterController::Impl::onSubscriberRegister(qvACC::SubscriberRegisterRequest& request,
                                                    qvACC::VPN::Account account, const qvACC::SubscriberID& id) {
    // A set API token is the only sign of success; token and id go into the attempt's copy, not
    // into stored accounts.
    if (valueIsSet(request.apiToken())) {
        account.setAPIToken(request.apiToken());
        QV_LOG_WARN(kLog, "User has logged in with a new email address. Overwriting previous credentials.");
        account.setSubscriberID(id);
        performDeviceRegistration(account);
        return;
    }
    QV_LOG_ERROR(kLog, "Subscriber log in failed.");
    qvAPI::log(request.request());
    // The message is built on the pool thread; only the QString is posted to the GUI thread.
    const QString message = RegisterController::errorMessage(request.request());
    post([message](Impl& self) { self.requestFailed(message); });
}

void RegisterController::Impl::performDeviceRegistration(const qvACC::VPN::Account& account) {
    // The Steps base sends the request; its answer arrives in onDeviceRegistration.
    registerDevice(account);
    QV_LOG_INFO(kLog, "performDeviceRegistration end");
}

void RegisterController::Impl::onDeviceRegistration(qvACC::DeviceRegistrationRequest& request,
                                                    qvACC::VPN::Account account) {
    const qvACC::Device device(request.deviceID(), request.devicePassword());
    // Valid means the reply carried a usable device id and password; the device reply's token then
    // replaces the subscriber one.
    if (device.isValid()) {
        account.setDevice(device);
        account.setAPIToken(request.apiToken());
        // Storing happens on the GUI thread, not on the pool thread that handled the reply.
        post([account](Impl& self) { self.storeAndWait(account, kCredentialsWait); });
        return;
    }
    QV_LOG_ERROR(kLog, "Device registration failed.");
    qvAPI::log(request.request());
    const QString message = RegisterController::errorMessage(request.request());
    post([message](Impl& self) { self.requestFailed(message); });
}

void RegisterController::Impl::onSuccessful() {
    const SignInPages p = page();
    if (p.complete()) {
        // A user already moved to the Wi-Fi security page is left there; otherwise the menu page
        // is shown.
        if (!p.isShowing(p.wifiSecurityPage)) p.showPage(p.menuPage);
        p.registerSignUp->setText(tr("CREATE ACCOUNT"));
    }
    setBusy(false);
    // Null when started with bare pages (start(const SignInPages&)), so only a real main window
    // has its onboarding flag cleared.
    if (mainMenu_ != nullptr) clearOnboardingPending(*mainMenu_);
    emit owner_->successful();
    emit owner_->setSignoutEmail();
}

void RegisterController::Impl::requestFailed(const QString& message) {
    // Pops up when no window is attached or it is hidden, even if the page update below is then
    // skipped.
    if (pages_.window == nullptr || !pages_.window->isVisible()) {
        AccountFlow::popUp(notifications_, tr("Create account error"), message, true);
    }
    const SignInPages p = page();
    if (!p.complete()) return;
    // Plain text so a reply's message is never read as markup.
    p.registerStatus->setTextFormat(Qt::PlainText);
    p.registerStatus->setText(message);
    p.registerSignUp->setText(tr("CREATE ACCOUNT"));
    setBusy(false);
}

void RegisterController::Impl::setBusy(bool busy) {
    const SignInPages p = page();
    // Each widget is checked on its own, so this works on partial pages too.
    for (QWidget* widget : {static_cast<QWidget*>(p.registerEmail), static_cast<QWidget*>(p.registerPassword1),
                            static_cast<QWidget*>(p.registerPassword2), static_cast<QWidget*>(p.registerSignUp),
                            static_cast<QWidget*>(p.registerSignIn)}) {
        if (widget != nullptr) widget->setEnabled(!busy);
    }
}

RegisterController::RegisterController(qvACC::VPN::AccountsContainer* accounts, NotificationManager* notifications,
                                       SystemIconViewController* trayIcon,
                                       std::unique_ptr<OneShotTimer> credentialsTimer)
    : QObject(nullptr), impl_(std::make_unique<Impl>(this, accounts, notifications, trayIcon, std::move(credentialsTimer))) {
    // Wired after the Impl exists, since the lambdas capture it.
    impl_->wire();
}

RegisterController::~RegisterController() = default;

void RegisterController::start(MainMenu& window) { impl_->start(SignInPages::of(window), &window); }

void RegisterController::start(const SignInPages& pages) { impl_->start(pages, nullptr); }

void RegisterController::reconnected() { emit online(); }

QString RegisterController::errorMessage(const qvAPI::Request& request) {
    // The Registration flavour picks the creation wording for the shared error mapping.
    return AccountFlow::errorMessage(request, Flavour::Registration);
}

}  // namespace qvUI

#include "qvUIRegisterController.moc"
