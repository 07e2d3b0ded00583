#pragma once
// qvUI::Application::Impl: the client's central object. It builds every component of the
// client in the order of its members below, wires them together (the seven init* operations,
// from the state machines' tables), opens the link to the service, keeps the account list in
// step with the service's saved copy, and tears everything down in reverse order.
//
// Threads and ownership:
//   - Owned by qvUI::Application; built, wired and destroyed on the GUI thread, where every
//     slot below runs.
//   - The IPC thread (ipcThread, started once by startIPC) runs the io_context of the message
//     client. onConnectedToService, onFailedToConnectToService, onLinkLost and onMessageReceived
//     (with every command it performs) run there; they reach the GUI thread only through
//     `tasks` (qvUIWindowTasks.h) or the queued signal aboutToRestore. The message client's
//     send is safe from both threads. Nothing here takes a lock.
//   - Anything thrown on the IPC thread (its run loop, a performed command) is caught, logged
//     and treated as a lost link to the service: the connection shows as unprotected, the user
//     is told and the client quits, rather than waiting for events that never come.
//   - The destructor stops the reachability monitor and the IPC thread (joined) before any
//     member goes. The shared pool's tasks have ended before then: the program ends the pool
//     while this object still lives (qvCOR::AsyncTaskThreadPool::endOfMain in main); what a late
//     task hands back goes through the owners' WindowTasks, which drop it once they close.
//
// The account list holds API tokens and device passwords: nothing of it is ever logged.
// Logger "ui".
#include <QMetaType>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qvACCRegionCountryCode.h"
#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCMessageClient.h"
#include "qvUIConnectionStateMachine.h"
#include "qvUILoginStateMachine.h"
#include "qvUIMapLocation.h"
#include "qvUIReachabilityMonitor.h"
#include "qvUISettings.h"
#include "qvUIAccountSession.h"
#include "qvUIActionGrowlWidget.h"
#include "qvUIApplication.h"
#include "qvUIAppletController.h"
#include "qvUIBTCheckerController.h"
#include "qvUIBandwidthController.h"
#include "qvUIFeatureController.h"
#include "qvUIInAppNotifyController.h"
#include "qvUILoginController.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUIRegionController.h"
#include "qvUIRegisterController.h"
#include "qvUISystemIconViewController.h"
#include "qvUITorrentNotification.h"
#include "qvUITrayTool.h"
#include "qvUIUpdateController.h"
#include "qvUIVPNConnectionController.h"
#include "qvUIWelcomeController.h"
#include "qvUIWifiSecurityController.h"
#include "qvUIWifiSecurityDialog.h"
#include "qvUIWifiSecurityOnboarding.h"
#include "qvUIWifiSecurityWarning.h"
#include "qvUIWindowTasks.h"
#include "qvVPNServiceInterface.h"

Q_DECLARE_METATYPE(qvACC::VPN::Account)
Q_DECLARE_METATYPE(qvACC::VPN::AccountsContainer)

namespace qvACC {
class BandwidthUsage;
class FeatureRequest;
class GeoRequest;
}  // namespace qvACC
namespace qvGEO {
class Region;
}

namespace qvUI {

// What the VPN start and stop decisions take from outside; tests replace them to play the VPN
// connection controller, the data allowance and the torrent detector's process table and timers.
struct ApplicationDecisionSeams {
    // The VPN connection controller's four operations (empty: the application's controller).
    std::function<void(const qvACC::Device& device, const qvACC::RegionCountryCode* region, bool useGivenRegion)> start;
    std::function<void()> stop;
    std::function<void()> cancel;
    std::function<void()> restart;
    // Whether the data allowance is used up (empty: the tray menu controller's answer).
    std::function<bool()> overAllowance;
    // The torrent detector's process table, windows and timers (empty: the real ones).
    std::function<BTCheckerController::Seams()> torrentDetector;
    // The pop-ups' display timer (empty: a real one).
    std::function<std::unique_ptr<OneShotTimer>()> notificationTimer;
};

// The real modal critical box (application modal, one OK button): returns once it is closed.
// While it is up it stays above every other window the client shows.
void showCriticalBox(const QString& title, const QString& text);

// What the Impl takes from outside; tests replace these (the defaults are the real ones).
struct ApplicationEnvironment {
    // Shows the modal "service must be running" box and returns when it is closed (the real
    // one: showCriticalBox).
    std::function<void(const QString& title, const QString& text)> criticalBox;
    // Runs the tray tool (qvUITrayTool.h).
    std::function<void()> runTrayTool;
    // The reachability monitor's probes and tests.
    ReachabilityMonitor::Parts reachability;
    // The VPN decisions' outside world (qvUIApplicationDecisions.cpp); empty members are the real ones.
    ApplicationDecisionSeams decisions;
};

class Application::Impl : public QObject {
    Q_OBJECT
public:
    Impl(const ApplicationEnvironment& environment);
    ~Impl() override;

    void initApp(int& argc, char** argv);
    // The page of the main window's stack (stackedWidget) to show, from its form (ui->loginPage,
    // ...), and the one that shows; its object name for the tests' and drivers' reports.
    void showPage(QWidget* page);
    QWidget* currentPage() const;
    QString currentPageName() const;

    // The members, in the order they are built.
    bool firstUse = false;
    qvAI::AppInfo info;
    // The tray tool, started by initApp and waited for before the tray icon shows (null before,
    // and when the environment runs it).
    std::unique_ptr<TrayToolRun> trayTool;
    qvAPP::VPN::Application startup;
    Settings settings;
    LoginStateMachine logins;
    ConnectionStateMachine connections;
    ReachabilityMonitor reachability;
    qvACC::VPN::Account account;
    qvACC::VPN::AccountsContainer accounts;
    // The state of the account signed in: begun by beginAccountSession when a sign-in or an
    // account creation succeeds, ended by the sign-out (onSignOutClicked).
    AccountSession session;
    std::unique_ptr<std::thread> ipcThread;
    MainMenu mainMenu;
    boost::asio::io_context io;
    qvIPC::MessageClient messageClient;
    qvVPN::ServiceInterface serviceInterface;
    WindowTasks tasks;
    InAppNotifyController inApp;
    SystemIconViewController tray;
    NotificationManager notifications;
    UpdateController updates;
    BTCheckerController torrents;
    VPNConnectionController vpn;
    LoginController loginController;
    WelcomeController welcomeController;
    RegisterController registerController;
    RegionController regions;
    MenuController menu;
    AppletController applet;
    BandwidthController bandwidth;
    FeatureController features;
    WifiSecurityController wifiSecurity;
    WifiSecurityOnboarding wifiOnboarding;
    WifiSecurityWarning wifiWarning;
    TorrentNotification torrentNotification;
    bool regionSwitchPending = false;
    int32_t updateMonitorPort = 0;
    bool showWelcomeOnSignOut = false;
    bool accountsRestored = false;
    int32_t noConnectableServersRetries = 0;
    bool stoppedOnSleep = false;
    bool restartAfterWake = false;
    QTimer mapTimer;
    bool updateInProgress = false;
    bool reconnectOnNetworkReturn = false;
    bool ipcStarted = false;
    bool wifiOnboardingPending = false;
    // The sign-in page the user is in, to return to after an obstacle (offline, a hotspot, a
    // proxy, the web API's unblocking): the account-creation page (onRegisterUser) or the sign-in
    // page (login, onboarded). Neither at start; at most one at a time.
    bool registerFlowActive = false;
    bool loginFlowActive = false;
    bool torrentHandled = false;
    bool connectedWhenTorrentDetected = false;

    // The map (qvUIApplicationMap.cpp): the unprotected place last looked up (publicAddress is
    // the cached public address text), and the map's looks, lookups and retries on mapTimer.
    MapLocation::Cache mapCache;
    MapLocation mapLocation{mainMenu, mapTimer, mapCache, mapHooks()};
    MapLocation::Hooks mapHooks();
    void showNotSecureMapLook();
    void showSecureMapLook();
    void showNeutralMapLook();
    // The look of the state the connection machine is in (the switch, pin, bubbles and
    // connection line), so that a click on the switch does what it shows; a VPN that is down
    // also has its unprotected place looked up again (updateMap(5)).
    void showConnectionStateLook();
    void updateMapHelper(qvACC::GeoRequest& request, int zoom);

    // The wiring (qvUIApplicationWiring.cpp), in the order initApp runs it.
    void initConnections();
    void initMenuConnections();
    void initLoginStateMachine();
    void initLoginStateHandlers();
    void initConnectionStateMachine();
    void initConnectionStateHandlers();
    void initReachability();

    // The service link (qvUIApplicationServiceLink.cpp). The first four run on the IPC thread.
    void startIPC();
    void onConnectedToService();
    void onFailedToConnectToService();
    void onLinkLost(const std::string& why);
    void onMessageReceived(const std::string& message);
    void handleServiceConnectionFailure();
    // The text of the "Quenvar error" box of a client without its service.
    static QString serviceRequiredText();
    // Another holder has the lock file and no copy of this user took the show-me message:
    // says so in the "Quenvar error" box and returns when it is closed (the client then ends).
    void handleLockHeldElsewhere(const std::string& lockFile);
    void restoreAccountsSettings();
    void saveAccountsSettings();
    void onAccountChanged(bool changed);
    void onAccountsChanged(bool changed);
    // A sign-in or an account creation succeeded: the account's state begins (the current
    // account is the one signed in by then).
    void beginAccountSession();
    // The region the account signed in chose (empty: the automatic one), and a choice of it,
    // which its saved entry keeps too (the list the service saves).
    const std::string& accountRegion() const { return session.state().region; }
    void chooseAccountRegion(const std::string& code);

signals:
    void vpnStarting();
    void vpnStopping();
    void vpnCancelling();
    void aboutToRestore(const qvACC::VPN::AccountsContainer& accounts);
    void accountsChanged();
    void hideMenu();
    void invalidAPISession(const QString& error);
    void sessionInvalidated();
    void reachabilityConnectionUnavailable();
    // The link to the service is gone (or never came up): the connection machine leaves every
    // state with a tunnel for Disconnected.
    void serviceLost();

public slots:
    void onAccountsRestored(const qvACC::VPN::AccountsContainer& accounts);
    void updateAccounts(const qvACC::VPN::AccountsContainer& accounts);
    void handleInvalidAPISession(const QString& error);
    void startVPNforSelectedRegion(qvGEO::Region& region);
    void onUpdateFeatureStatus(const qvACC::FeatureRequest& request);
    // The feature status taken into the account's state turned its torrent permission.
    void onTorrentAllowedChanged();
    // start-up and shutdown
    void onAboutToQuit();
    void onInitialized();
    void anotherICS();
    void setWidgetPosition();
    void setContextMenu();
    // service link and saved accounts
    void clearAccount();
    void login();
    void welcome();
    void transitionUI();
    void initVPNAfterLogin();
    void onVPNAfterLogin();
    // VPN start and stop decisions
    void startVPN();
    void stopVPN();
    void cancelVPN();
    void reconnectVPN();
    void performUserInitiatedVPNConnect();
    void performUserInitiatedVPNDisconnect();
    void onConnectionStatusChangeRequested();
    void onConnectionStatusMenuClicked();
    void onConnectionStatusButtonClicked();
    void onOverBandwidthOff();
    void updateBandwidthUsageOnLogin();
    void onTorrentClientDetected();
    void onTorrentClientVanished();
    void onTorrentNotificationButtonPressed();
    void onWillingLeaveTorrentRegion();
    void onVPNStarted();
    void onVPNStopped();
    void onVPNRestarting();
    // update hand-off
    void performUpdate();
    void applyUpdate();
    void updateStarted();
    void updateApplied();
    void updateError();
    // reactions to state changes
    void onDisconnectedEntered();
    void onDisconnectedExited();
    void onConnectingEntered();
    void onConnectingExited();
    void onReconnectingEntered();
    void onReconnectingExited();
    void onConnectedEntered();
    void onConnectedExited();
    void onDisconnectingEntered();
    void onDisconnectingExited();
    void onCancellingEntered();
    void onCancellingExited();
    void onNoInternetEntered();
    void onNoInternetExited();
    void onHotspotEntered();
    void onHotspotExited();
    void onWaitingForProxyAuthEntered();
    void onWaitingForProxyAuthExited();
    void onLoggedOutEntered();
    void onLoggedOut();
    void onLoggedOutExited();
    void onSigningInEntered();
    void onSigningInExited();
    void onLoggedInEntered();
    void onLoggedInExited();
    void onSigningOutEntered();
    void onSigningOutExited();
    void onOfflineEntered();
    void onOfflineExited();
    void onLoginHotspotEntered();
    void onLoginHotspotExited();
    void onLoginWaitingForProxyAuthEntered();
    void onLoginWaitingForProxyAuthExited();
    void onReachabilityConnectionAvailable();
    void onReachabilityConnectionUnavailable();
    void onReachabilityConnectionHTTPProxyDetected();
    void onReachabilityConnectionHotspotDetected();
    void onInternetConnectionAvailable();
    void onConnectionUnblockingStarted();
    void onConnectionUnblockingFinished();
    void connectionDropped();
    // Run as a lost link to the service takes the connection machine to Disconnected.
    void onServiceLost();
    void onSignOutClicked();
    void onRegisterUser();
    void onboarded();
    void onSleep();
    void onWake();
    void onWidgetShowClicked();
    void showConnectionWindow(bool open);
    void onConnectionWndActive();
    void onConnectionWndInactive();
    void onWifiSecurity();
    void onWifiSecurityProtectionStatusChanged();
    void onTestOnboardingClicked();
    void showWifiSecurityNotLoggedIn();
    // error and warning screens
    void showNoConnectableServersError();
    void showNoServersFoundError();
    void showTunnelDriverLoadError();
    void showAuthFailedError();
    void showVPNFatalError();
    void showNoInternetDetectedError();
    void showNoInternetReconnecting();
    void showHotspotError();
    void showHTTPProxyError();
    // map
    void mapRefresh();

    // ---- VPN decisions, reactions and error screens (qvUIApplicationDecisions.cpp,
    // qvUIApplicationReactions.cpp, qvUIApplicationErrors.cpp) ----
public slots:
    void performUserInitiatedVPNCancel();
    void onUpgradeAccount();
    void hideNoInternetDetectedError();
    void showNotification(const QString& msg, const QString& details = QString(), bool cancelPrevious = false,
                          int priority = 1);
    void showActionNotification(const QString& msg, const QString& details, const QString& btnText,
                                const QString& imgPath, int action);
    void showHotspotDetectedError();
    void showProxyDetectedError();
    void showTorrentClientRegionError();
    void showWifiSecurity();

public:
    // A modal critical box with the title and text; returns once it is closed.
    void showErrorMessage(const QString& title, const QString& text);
    // The pop-up of a link that could not be opened while no window of the client was in view
    // (the unseen-failure notice of qvUIExternalLinks.h), whether or not the main window shows.
    void showLinkNotOpened(const QString& message);
    void showWifiSecurityScreen();
    // The region choice (region controller, region button, tray menu's region submenu) locked or
    // not; the power button and its two labels enabled or not.
    void lockRegionChoice(bool locked);
    void setPowerControlsEnabled(bool enabled);
    // The sign-in page the user was in (registerPage or loginPage), or `otherwise` (null: none).
    void showSignInPage(QWidget* otherwise);
    // The VPN connection controller's operations, through the seams.
    void vpnStart(const qvACC::RegionCountryCode* region, bool useGivenRegion);
    void vpnStop();
    void vpnCancel();
    void vpnRestart();
    bool isOverAllowance();

    // A start decided while the connection machine is still leaving Connecting (the fall-back
    // to the previous region after "no servers found", the retry after "could not connect")
    // waits for Disconnected's entry: started earlier, the machine would lose its vpnStarting().
    bool startOnDisconnected = false;
    // An error screen told why the attempt ended: entering Disconnected keeps its strip rather
    // than covering it with "Disconnected". Cleared when the next attempt begins.
    bool failureStripShown = false;
    // The last action pop-up's content (owned by its pop-up).
    QPointer<ActionGrowlWidget> lastActionPopup;

private:
    QObject* loginSender(int role);
    QObject* connectionSender(int role);
    void updateBandWidthUsage(int event);
    void updateRegionList();
    void updateMap(int zoom);
    bool installTAPDriver();
    void run();
    void stopIPC();
    void launchTrayTool();
    ApplicationEnvironment environment_;
    std::vector<boost::signals2::scoped_connection> links_;  // to the component signals above
};

}  // namespace qvUI
