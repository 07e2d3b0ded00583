// The application object's seven wiring operations, run once by initApp in this order:
// initConnections (initMenuConnections inside), initLoginStateMachine, initLoginStateHandlers,
// initConnectionStateMachine, initConnectionStateHandlers, initReachability.
//
// Every connection a signal has is made here before either machine is started, so the
// application's slots on a signal run before a machine reacts to it (the machines attach to a
// sender only when they enter a state with a transition on it). A connection that cannot be
// made (an end that is not there) is logged as a WARN line; the compiler checks every signal
// and slot. The state machines' transition tables name their signals as data
// (qvUILoginStateMachine.h, qvUIConnectionStateMachine.h).
#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QTimer>

#include <functional>

#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"
#include "qvUIConnectionStatusController.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// One connection of the tables below, checked by the compiler. One that still cannot be made
// at run time (a null end) is logged with its signal and the receiver's class.
class Link {
public:
    // Builds the connection without making it: the four arguments are captured by value in make_,
    // so nothing is connected until make() runs. The log text is read up front: the signal's
    // signature from its member pointer (for example "clicked(bool)") and the receiver's class
    // from its declared pointer type, not the object's own class, so a link to qtApp names
    // QCoreApplication.
    template <class Sender, class Signal, class Receiver, class Slot>
    Link(Sender* sender, Signal signal, Receiver* receiver, Slot slot)
        : make_([=] {
              // A null end yields a default Connection, which converts to false in make() and so
              // is logged instead of being passed to connect. This covers widgets from the form,
              // the applet's status controller or QCoreApplication::instance() being null at
              // wiring time.
              return sender && receiver ? QObject::connect(sender, signal, receiver, slot) : QMetaObject::Connection();
          }),
          signal_(QMetaMethod::fromSignal(signal).methodSignature()),
          receiver_(Receiver::staticMetaObject.className()) {}

    // Each call connects again, and Qt keeps duplicate connections, so a link made twice would run
    // its slot twice per emission; the tables below call it once per link.
    void make() const {
        // The returned Connection is not kept: the link lives as long as sender and receiver, and
        // nothing here disconnects it.
        if (!make_()) QV_LOG_WARN(kLog, "Wiring: could not connect " << signal_.constData() << " to " << receiver_);
    }

private:
    // The deferred connect call, holding copies of both ends and both member pointers.
    std::function<QMetaObject::Connection()> make_;
    // The normalized signature of the signal, kept only for the warning line.
    QByteArray signal_;
    // Points at the class name string inside the receiver's static meta-object, which lasts for
    // the whole program, so no copy is needed.
    const char* receiver_;
};

// Makes the links in list order. Qt calls a signal's slots in the order they were connected, so a
// table's order is also the order its slots run.
void connectAll(std::initializer_list<Link> links) {
    for (const Link& link : links) link.make();
}

}  // namespace

// Slots reached from the service link are attached first. Their handles go into links_, which
// keeps them for as long as the Impl lives. The message client's callbacks run on the IPC thread.
void Application::Impl::initConnections() {
    // Every command from the service is decoded and performed on the IPC thread, inside
    // onMessageReceived.
    links_.emplace_back(messageClient.messageReceived().connect([this](const std::string& text) { onMessageReceived(text); }));
    links_.emplace_back(messageClient.connected().connect([this] { onConnectedToService(); }));
    links_.emplace_back(messageClient.connectionFailed().connect([this](const std::string&) { onFailedToConnectToService(); }));
    // A link that closes after it was up ends the client, the same way a failed connect does.
    links_.emplace_back(messageClient.disconnected().connect([this] { onLinkLost("the service closed the link"); }));
    // stateRestored fires on the IPC thread while a restore command is performed. Re-emitting it
    // as a Qt signal hands the list to the GUI thread through the connection made three lines
    // below.
    links_.emplace_back(startup.stateRestored.connect(
        [this](const qvACC::VPN::AccountsContainer& restored) { emit aboutToRestore(restored); }));
    // Both types must be registered before a queued emission can copy them into an event. That
    // registration has to happen before the link to the service can deliver a restore.
    qRegisterMetaType<qvACC::VPN::Account>("qvACC::VPN::Account");
    qRegisterMetaType<qvACC::VPN::AccountsContainer>("qvACC::VPN::AccountsContainer");
    // Uses the default connection type. An emission from the IPC thread is therefore queued, and
    // onAccountsRestored runs on this object's GUI thread with its own copy of the list.
    connect(this, &Impl::aboutToRestore, this, &Impl::onAccountsRestored);
    // Each change of the saved list resets the current account to its latest entry and, once the
    // service has answered, sends the list back to the service.
    links_.emplace_back(accounts.connectChanged([this](bool changed) { onAccountsChanged(changed); }));
    // A change to the current account is written back as the list's latest entry, or replaces it
    // when the subscriber id differs.
    links_.emplace_back(account.connectChanged([this](bool changed) { onAccountChanged(changed); }));

    // If there is no application object, every link below that names qtApp is logged rather than
    // made.
    QCoreApplication* qtApp = QCoreApplication::instance();
    // First of all the slots of a successful sign-in: the account's state begins before anything
    // reads or writes it.
    connectAll({
        {&loginController, &LoginController::successful, this, &Impl::beginAccountSession},
        {&registerController, &RegisterController::successful, this, &Impl::beginAccountSession},
    });
    // Within this table, updates' updateError reaches updateError, which shows its blocking box,
    // before menu.hideUpdate, which initMenuConnections adds later. Likewise
    // LoginController::successful reaches beginAccountSession before the menu's setSignoutEmail.
    connectAll({
        {&regions, &RegionController::setRegionListComplete, this, &Impl::onVPNAfterLogin},
        {&regions, &RegionController::regionSelected, this, &Impl::startVPNforSelectedRegion},
        {this, &Impl::accountsChanged, &loginController, &LoginController::onAccountsChanged},
        {&loginController, &LoginController::aborted, qtApp, &QCoreApplication::quit},
        {&welcomeController, &WelcomeController::aborted, qtApp, &QCoreApplication::quit},
        {&registerController, &RegisterController::aborted, qtApp, &QCoreApplication::quit},
        {qtApp, &QCoreApplication::aboutToQuit, this, &Impl::onAboutToQuit},
        {&vpn, &VPNConnectionController::updateStarted, this, &Impl::updateStarted},
        {&vpn, &VPNConnectionController::updateError, this, &Impl::updateError},
        {&vpn, &VPNConnectionController::connected, this, &Impl::onVPNStarted},
        {&vpn, &VPNConnectionController::disconnected, this, &Impl::onVPNStopped},
        {applet.connectionStatusController(), &ConnectionStatusController::buttonClicked, this, &Impl::onConnectionStatusButtonClicked},
        {&updates, &UpdateController::updateStarted, this, &Impl::updateApplied},
        {&updates, &UpdateController::updateError, this, &Impl::updateError},
        {&updates, &UpdateController::declinedMandatoryUpdate, qtApp, &QCoreApplication::quit},
        {&torrents, &BTCheckerController::torrentClientDetected, this, &Impl::onTorrentClientDetected},
        {&mapTimer, &QTimer::timeout, this, &Impl::mapRefresh},
        {&wifiWarning, &WifiSecurityWarning::wifiWarningDismissed, &wifiSecurity, &WifiSecurityController::onDismiss},
        {&wifiWarning, &WifiSecurityWarning::wifiWarningEncrypt, &wifiSecurity, &WifiSecurityController::onEncrypt},
    });
    // Runs after the table above, so the menu's slots on a shared signal come after the
    // application's.
    initMenuConnections();
    // Connected last, after the menu wiring; no other slot in this file shares its signal.
    connectAll({{&torrentNotification, &TorrentNotification::executionButtonPressed, this, &Impl::onTorrentNotificationButtonPressed}});
}

// The form widgets and the onboarding button are read once here. Any of them that is null gives
// logged links, not a crash.
void Application::Impl::initMenuConnections() {
    QCoreApplication* qtApp = QCoreApplication::instance();
    Ui_qvUIMainMenu* form = mainMenu.ui;
    QPushButton* onboardingButton = wifiOnboarding.continueButton();
    // Repeated senders run in the order listed. For example, updateReady updates the menu, then
    // the tray, then the widget position, then shows the notification; the over-bandwidth button
    // stops the VPN before onOverBandwidthOff. handleInvalidAPISession is reached from four
    // senders, and it returns early once signed out or signing out, so a second report does not
    // sign out again.
    connectAll({
        {&loginController, &LoginController::successful, &menu, &MenuController::setSignoutEmail},
        {&registerController, &RegisterController::setSignoutEmail, &menu, &MenuController::setSignoutEmail},
        {&menu, &MenuController::connectionActionClicked, this, &Impl::onConnectionStatusMenuClicked},
        {form->menu_vpn_btn, &QAbstractButton::clicked, this, &Impl::onConnectionStatusChangeRequested},
        {form->menu_vpn_status_on, &QAbstractButton::clicked, this, &Impl::onConnectionStatusChangeRequested},
        {form->menu_vpn_status_off, &QAbstractButton::clicked, this, &Impl::onConnectionStatusChangeRequested},
        {&mainMenu, &MainMenu::hideMenu, &menu, &MenuController::hideMenu},
        {&menu, &MenuController::updateClicked, this, &Impl::performUpdate},
        {&menu, &MenuController::quitClicked, qtApp, &QCoreApplication::quit},
        {&updates, &UpdateController::updateReady, &menu, &MenuController::showUpdate},
        {&updates, &UpdateController::updateReady, &tray, &SystemIconViewController::showUpdateMessage},
        {&updates, &UpdateController::updateReady, this, &Impl::setWidgetPosition},
        {&updates, &UpdateController::updateReady, &updates, &UpdateController::showUpdateNotification},
        // The application's first (the torrent check started), then the tray's, which takes the
        // status into the account's state: a change of the torrent permission is acted on then.
        {&features, &FeatureController::updateFeatureStatus, this, &Impl::onUpdateFeatureStatus},
        {&features, &FeatureController::updateFeatureStatus, &menu, &MenuController::onUpdateFeatureStatus},
        {&session, &AccountSession::torrentAllowedChanged, this, &Impl::onTorrentAllowedChanged},
        {&features, &FeatureController::invalidAPISession, this, &Impl::handleInvalidAPISession},
        {&updates, &UpdateController::mustApplyUpdate, &updates, &UpdateController::showMustApplyUpdate},
        {&updates, &UpdateController::updateError, &menu, &MenuController::hideUpdate},
        {&menu, &MenuController::showStatusWindow, &applet, &AppletController::show},
        {&menu, &MenuController::signOutClicked, this, &Impl::onSignOutClicked},
        {&menu, &MenuController::hideStatusWindow, &applet, &AppletController::hide},
        {&applet, &AppletController::windowOpened, &menu, &MenuController::setWindowToggle},
        {&applet, &AppletController::windowOpened, this, &Impl::showConnectionWindow},
        {&menu, &MenuController::showStatusWindow, this, &Impl::onConnectionWndActive},
        {&menu, &MenuController::hideStatusWindow, this, &Impl::onConnectionWndInactive},
        {&mainMenu, &MainMenu::updateDataUsage, &bandwidth, &BandwidthController::performBandwidthRequest},
        {&mainMenu, &MainMenu::updateDataUsage, &features, &FeatureController::performFeatureRequest},
        {&bandwidth, &BandwidthController::updateBandwidthStatus, &menu, &MenuController::onUpdateBandwidthStatus},
        {&bandwidth, &BandwidthController::invalidAPISession, this, &Impl::handleInvalidAPISession},
        {&menu, &MenuController::aboutClicked, &mainMenu, &MainMenu::about},
        {&mainMenu, &MainMenu::adtrackerClicked, &menu, &MenuController::onAdTrackerClicked},
        {this, &Impl::invalidAPISession, this, &Impl::handleInvalidAPISession},
        {&mainMenu, &MainMenu::invalidAPISession, this, &Impl::handleInvalidAPISession},
        // The ways onto the sign-in page. Its own SIGN IN (and Return there) is the sign-in
        // dialog's alone (LoginController::start): login() then would offer the saved address
        // again, or load a stored session over the password, before the dialog reads the fields.
        {form->loginButton, &QAbstractButton::clicked, this, &Impl::login},
        {form->registerButton, &QAbstractButton::clicked, this, &Impl::onRegisterUser},
        {form->register_signin_btn, &QAbstractButton::clicked, this, &Impl::login},
        {form->signup_btn, &QAbstractButton::clicked, this, &Impl::onRegisterUser},
        {form->notification_button, &QAbstractButton::clicked, this, &Impl::applyUpdate},
        {&mainMenu, &MainMenu::hideWidget, &menu, &MenuController::onWidgetHideClicked},
        {form->over_bandwidth_turnoff_btn, &QAbstractButton::clicked, this, &Impl::stopVPN},
        {form->over_bandwidth_turnoff_btn, &QAbstractButton::clicked, this, &Impl::onOverBandwidthOff},
        {form->wifiSecurity_button, &QAbstractButton::clicked, this, &Impl::transitionUI},
        {&menu, &MenuController::updateWidgetPosition, this, &Impl::setWidgetPosition},
        {&tray, &SystemIconViewController::showWidget, this, &Impl::onWidgetShowClicked},
        {&tray, &SystemIconViewController::hideWidget, &mainMenu, &MainMenu::hide},
        {&tray, &SystemIconViewController::setMenu, this, &Impl::setContextMenu},
        {&menu, &MenuController::turnOnVPN, this, &Impl::performUserInitiatedVPNConnect},
        {&wifiSecurity, &WifiSecurityController::wifiSecurityTriggered, this, &Impl::onWifiSecurity},
        {&wifiSecurity, &WifiSecurityController::wifiSecurityNotification, this, &Impl::showWifiSecurityNotLoggedIn},
        {&wifiWarning, &WifiSecurityWarning::wifiWarningTriggered, this, &Impl::onWifiSecurity},
        {onboardingButton, &QAbstractButton::clicked, &wifiOnboarding, &WifiSecurityOnboarding::hide},
        {onboardingButton, &QAbstractButton::clicked, &mainMenu, &MainMenu::showOnboardingDialog},
        {&mainMenu, &MainMenu::sleep, this, &Impl::onSleep},
        {&mainMenu, &MainMenu::wake, this, &Impl::onWake},
        {&menu, &MenuController::wifiSecurityProtectionSettingsChanged, this, &Impl::onWifiSecurityProtectionStatusChanged},
        {&menu, &MenuController::testClicked, &wifiSecurity, &WifiSecurityController::showUnsecureNetworkWarning},
        {&menu, &MenuController::testOnboardingClicked, this, &Impl::onTestOnboardingClicked},
        {&mainMenu, &MainMenu::authenticated, this, &Impl::onboarded},
        {&mainMenu, &MainMenu::onboardingLoaded, &tray, &SystemIconViewController::hide},
        {&mainMenu, &MainMenu::onboardingFinished, &tray, &SystemIconViewController::show},
        {&menu, &MenuController::overbandwidth, this, &Impl::stopVPN},
        {form->torrent_button_no_exit, &QAbstractButton::clicked, this, &Impl::onWillingLeaveTorrentRegion},
        {form->torrent_button_exit_region, &QAbstractButton::clicked, this, &Impl::onWillingLeaveTorrentRegion},
    });
}

// Adds the login machine's transitions whose flag is false, with senders resolved through
// loginSender. The transitions with a true flag are added in initReachability, after the
// reachability monitor's first slots.
void Application::Impl::initLoginStateMachine() {
    logins.addTransitions(false, [this](int role) -> QObject* { return loginSender(role); }, this);
}

// Receivers are looked up by role, in the same way senders are looked up in loginSender.
void Application::Impl::initLoginStateHandlers() {
    logins.connectReactions([this](int role) -> QObject* {
        switch (role) {
        case LoginStateMachine::ApplicationReceiver: return this;
        case LoginStateMachine::TrayReceiver: return &tray;
        case LoginStateMachine::TrayMenuReceiver: return &menu;
        }
        // Any role not handled above resolves to null.
        return nullptr;
    });
}

// After the machine's first transitions, each VPN controller error signal is wired to its own
// message slot.
void Application::Impl::initConnectionStateMachine() {
    connections.addTransitions(false, [this](int role) -> QObject* { return connectionSender(role); }, this);
    connectAll({
        {&vpn, &VPNConnectionController::noVPNServersFound, this, &Impl::showNoServersFoundError},
        {&vpn, &VPNConnectionController::tunnelDriverLoadError, this, &Impl::showTunnelDriverLoadError},
        {&vpn, &VPNConnectionController::vpnAuthFailed, this, &Impl::showAuthFailedError},
        {&vpn, &VPNConnectionController::vpnFatalError, this, &Impl::showVPNFatalError},
        {&vpn, &VPNConnectionController::noInternetConnectionDetected, this, &Impl::showNoInternetDetectedError},
        {&vpn, &VPNConnectionController::noInternetReconnecting, this, &Impl::showNoInternetReconnecting},
    });
}

// Covers five receiver roles. The status receiver comes from the applet and can be null if the
// applet has none.
void Application::Impl::initConnectionStateHandlers() {
    connections.connectReactions([this](int role) -> QObject* {
        switch (role) {
        case ConnectionStateMachine::ApplicationReceiver: return this;
        case ConnectionStateMachine::TrayReceiver: return &tray;
        case ConnectionStateMachine::StatusReceiver: return applet.statusController();
        case ConnectionStateMachine::TrayMenuReceiver: return &menu;
        case ConnectionStateMachine::RegionReceiver: return &regions;
        }
        // Any role not handled above resolves to null.
        return nullptr;
    });
}

// Orders the slots around the machines' reachability transitions. On connectionAvailable,
// onReachabilityConnectionAvailable is connected before the login machine's true-flag transitions
// are added, and onInternetConnectionAvailable before the connection machine's. So on each
// emission, onReachabilityConnectionAvailable runs first and onInternetConnectionAvailable second.
void Application::Impl::initReachability() {
    connectAll({
        {&reachability, &ReachabilityMonitor::connectionAvailable, this, &Impl::onReachabilityConnectionAvailable},
        {&reachability, &ReachabilityMonitor::connectionUnavailable, this, &Impl::onReachabilityConnectionUnavailable},
        {&reachability, &ReachabilityMonitor::connectionHTTPProxyDetected, this, &Impl::onReachabilityConnectionHTTPProxyDetected},
        {&reachability, &ReachabilityMonitor::connectionHotspotDetected, this, &Impl::onReachabilityConnectionHotspotDetected},
    });
    // The login machine's second pass, with the flag set to true.
    logins.addTransitions(true, [this](int role) -> QObject* { return loginSender(role); }, this);
    connectAll({
        {&reachability, &ReachabilityMonitor::connectionAvailable, this, &Impl::onInternetConnectionAvailable},
        {&reachability, &ReachabilityMonitor::connectionUnblockingStarted, this, &Impl::onConnectionUnblockingStarted},
        {&reachability, &ReachabilityMonitor::connectionUnblockingFinished, this, &Impl::onConnectionUnblockingFinished},
    });
    // The connection machine's second pass, with the flag set to true and senders resolved through
    // connectionSender.
    connections.addTransitions(true, [this](int role) -> QObject* { return connectionSender(role); }, this);
}

// Maps the login machine's sender roles to objects; any unlisted role gives null.
QObject* Application::Impl::loginSender(int role) {
    switch (role) {
    case LoginStateMachine::ApplicationSender: return this;
    case LoginStateMachine::ReachabilitySender: return &reachability;
    case LoginStateMachine::LoginControllerSender: return &loginController;
    case LoginStateMachine::RegisterControllerSender: return &registerController;
    case LoginStateMachine::WelcomeControllerSender: return &welcomeController;
    case LoginStateMachine::TrayMenuSender: return &menu;
    }
    return nullptr;
}

// Three sender roles: the application itself, the VPN controller and the reachability monitor. Any
// other role gives null.
QObject* Application::Impl::connectionSender(int role) {
    switch (role) {
    case ConnectionStateMachine::ApplicationSender: return this;
    case ConnectionStateMachine::VPNControllerSender: return &vpn;
    case ConnectionStateMachine::ReachabilitySender: return &reachability;
    }
    return nullptr;
}

}  // namespace qvUI
