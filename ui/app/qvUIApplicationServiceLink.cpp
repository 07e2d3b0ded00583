// The application object's link to the service and the saved account list: the service keeps
// the list for the client; the client asks for it once the link is up, makes its latest
// account the current one, and sends the whole list back on every change.
//
// IPC thread: onConnectedToService, onFailedToConnectToService, onLinkLost, onMessageReceived
// (and every command it performs), restoreAccountsSettings when called from there. Everything
// else runs on the GUI thread.
#include <QCoreApplication>
#include <QStackedWidget>

#include <cstdlib>
#include <exception>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPSaveStateCommand.h"
#include "qvAPPServiceLink.h"
#include "qvCORLog.h"
#include "qvIPCMessageClientResponder.h"
#include "qvUIApplicationImpl.h"
#include "qvUILaunchAtStartUp.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

void Application::Impl::startIPC() {
    if (ipcStarted) return;
    qvAPP::connectToService(messageClient);
    if (ipcThread) {
        ipcThread->detach();
        ipcThread.reset();
    }
    ipcThread.reset(new std::thread([this] { run(); }));
    ipcStarted = true;
}

// The IPC thread's body. What escapes the io loop would end the program; it ends the link.
void Application::Impl::run() {
    try {
        io.run();
    } catch (const std::exception& error) {
        onLinkLost(std::string("IPC thread: ") + error.what());
    } catch (...) {
        onLinkLost("IPC thread: unknown exception");
    }
}

void Application::Impl::stopIPC() {
    io.stop();
    if (!ipcThread) return;
    if (ipcThread->joinable()) ipcThread->join();
    ipcThread.reset();
}

void Application::Impl::onConnectedToService() {
    QV_LOG_DEBUG(kLog, "Connected to service.");
    restoreAccountsSettings();
}

void Application::Impl::onFailedToConnectToService() {
    QV_LOG_ERROR(kLog, "Could not connect to daemon.");
    tasks.post([this] { handleServiceConnectionFailure(); });
}

// The service closed the link (or the link broke) after it was up: the client cannot act on
// anything any more, so it says so and ends, as when the service could not be reached.
void Application::Impl::onLinkLost(const std::string& why) {
    QV_LOG_ERROR(kLog, "Lost the link to the service: " << why);
    tasks.post([this] { handleServiceConnectionFailure(); });
}

// A stopped service takes OpenVPN and its tunnel with it, and tells the client nothing more:
// the tray icon, the tray menu, the status window and the window turn unprotected before the
// box comes up, since the box stays until the user closes it; then the client quits.
void Application::Impl::handleServiceConnectionFailure() {
    QV_LOG_ERROR(kLog, "Could not connect to daemon. Shutting down UI.");
    emit serviceLost();
    environment_.criticalBox(tr("Quenvar error"), serviceRequiredText());
    QV_LOG_ERROR(kLog, "Quitting UI.");
    QCoreApplication::quit();
}

// How the service is started here: its systemd unit, which the service's own install command
// writes and starts, or the service's program in the foreground. The program is named where the
// build installs the service (QV_SERVICE_PREFIX when it was configured). The client closes at OK.
QString Application::Impl::serviceRequiredText() {
    return tr("Quenvar VPN requires that the Quenvar Service be running. Administrators of this computer can start "
              "it with \"sudo systemctl start QuenvarVPN\" (its systemd unit QuenvarVPN.service, which \"sudo %1 "
              "install\" installs and starts) or run it in the foreground with \"sudo %1\".\n\nQuenvar VPN closes "
              "when you click OK.")
        .arg(QStringLiteral(QV_SERVICE_PROGRAM));
}

// Nothing carried over Disconnected may start the VPN again through a service that is gone,
// and the window's map drops its secure look.
void Application::Impl::onServiceLost() {
    QV_LOG_INFO(kLog, "No service, no tunnel: showing the connection as unprotected");
    startOnDisconnected = false;
    regionSwitchPending = false;
    restartAfterWake = false;
    mainMenu.clearRegionSwitchInProgress();
    showNotSecureMapLook();
}

// The lock is machine-wide, the show-me message goes to this user's copy alone: a copy of
// another user, or any other holder of the lock, leaves the message unanswered.
void Application::Impl::handleLockHeldElsewhere(const std::string& lockFile) {
    QV_LOG_ERROR(kLog, "The lock file \"" << lockFile << "\" is held and no copy of this user answered; not starting.");
    environment_.criticalBox(
        tr("Quenvar error"),
        tr("Quenvar VPN cannot start: another copy is already running on this computer, perhaps for another user, "
           "or another program holds its lock file \"%1\". Only one copy of Quenvar VPN can run on a computer at "
           "a time.")
            .arg(QString::fromStdString(lockFile)));
}

void Application::Impl::onMessageReceived(const std::string& message) {
    std::shared_ptr<qvIPC::Command> command;
    if (!qvAPP::readCommand(command, message) || !command) {
        QV_LOG_ERROR(kLog, "Could not deserialize command.");
        return;
    }
    try {
        qvIPC::MessageClientResponder responder(messageClient, qvAPP::writeCommand);
        responder.addService<qvAPP::VPN::Application>(startup);
        responder.addService<qvVPN::ServiceInterface>(serviceInterface);
        command->doPerform(responder);
    } catch (const std::exception& error) {
        onLinkLost(std::string("a command from the service failed: ") + error.what());
    } catch (...) {
        onLinkLost("a command from the service failed");
    }
}

void Application::Impl::restoreAccountsSettings() {
    QV_LOG_DEBUG(kLog, "Restoring account settings.");
    messageClient.send(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
}

void Application::Impl::saveAccountsSettings() {
    QV_LOG_DEBUG(kLog, "Saving account settings.");
    messageClient.send(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::SaveStateCommand(accounts)));
}

void Application::Impl::onAccountsRestored(const qvACC::VPN::AccountsContainer& restored) {
    updateAccounts(restored);
    accountsRestored = true;
    if (currentPage() != mainMenu.ui->wifiSecurityPage) welcome();
}

void Application::Impl::updateAccounts(const qvACC::VPN::AccountsContainer& restored) {
    QV_LOG_DEBUG(kLog, "Updating account model.");
    accounts = qvACC::VPN::AccountsContainer(restored);
    account.assign(*accounts.latestLoggedIn());
}

void Application::Impl::welcome() {
    mainMenu.setFirstUse(firstUse);
    const bool freshStart = std::getenv("QV_FIRSTUSE") != nullptr || firstUse;
    const qvACC::VPN::Account considered = freshStart ? qvACC::VPN::Account() : account;
    if (qvACC::valueIsSet(considered.subscriberID())) {
        login();
        return;
    }
    menu.setLaunchAtStartupChecked(true);
    LaunchAtStartUp().addAppAtStartup();
    mainMenu.launchOnboarding();
    showPage(mainMenu.ui->welcomePage);
}

void Application::Impl::login() {
    QV_LOG_DEBUG(kLog, "Showing the login dialog");
    showPage(mainMenu.ui->loginPage);
    if (!loginFlowActive) loginController.start(mainMenu);
    if (logins.connectionAvailable()) loginController.login();
    registerFlowActive = false;
    loginFlowActive = true;
}

void Application::Impl::transitionUI() {
    if (mainMenu.onboardingPending()) {
        welcome();
        return;
    }
    showPage(mainMenu.ui->menuPage);
}

// The current account is the list's latest entry, which follows its changes. Only the window's
// address change gives it another subscriber id: the entry then moves to the new address, so
// the list keeps one entry (one session token) for the account.
void Application::Impl::onAccountChanged(bool) {
    QV_LOG_DEBUG(kLog, "onAccountChanged");
    const auto changed = std::make_shared<qvACC::VPN::Account>(account);
    const auto latest = accounts.latestLoggedIn();
    if (qvACC::valueIsSet(latest->subscriberID()) && latest->subscriberID() != account.subscriberID()) {
        QV_LOG_INFO(kLog, "The account's e-mail address changed; its saved entry follows.");
        accounts.replaceLatestLoggedIn(changed);
    } else {
        accounts.setLatestLoggedIn(changed);
    }
    menu.setSignoutEmail();
}

void Application::Impl::beginAccountSession() {
    QV_LOG_DEBUG(kLog, "The account's session begins.");
    session.begin(account);
}

void Application::Impl::onAccountsChanged(bool changed) {
    QV_LOG_DEBUG(kLog, "onAccountsChanged");
    account.assign(*accounts.latestLoggedIn());
    // An empty list made before the service's answer must never overwrite the saved one.
    if (!(logins.isLoggedOut() && !accountsRestored)) saveAccountsSettings();
    if (changed) emit accountsChanged();
}

// No session stays on the machine once signed out: the list's every token goes (an entry kept
// under an address the account had before, as earlier builds left one, held its own), saved
// once. The current account follows the list (onAccountsChanged).
void Application::Impl::clearAccount() {
    QV_LOG_DEBUG(kLog, "Invalidating account.");
    accounts.clearAPITokens();
}

// The notice comes first, while the window is as the user left it: one who did not have it in
// view gets the pop-up too. The sign-out then brings the window up on the sign-in page, whose
// status line keeps the notice.
void Application::Impl::handleInvalidAPISession(const QString& error) {
    if (logins.isLoggedOut() || logins.isSigningOut()) return;
    loginController.logout(error);
    onSignOutClicked();
    emit sessionInvalidated();
}

void Application::Impl::initVPNAfterLogin() {
    QV_LOG_INFO(kLog, "===initVPNAfterLogin===");
    updateBandWidthUsage(4);
    updateRegionList();
    torrents.performTorrentListRequest();
}

// Runs after every region list applied: the one asked for at sign-in, the daily refresh's, a plan
// change's, one asked again from a region menu. A later one finds the VPN as the user left it:
// up, on its way up or down, the window shows that state (a not-secure look over a tunnel that is
// up would turn the switch's meaning around) and nothing is started again.
void Application::Impl::onVPNAfterLogin() {
    QV_LOG_INFO(kLog, "===onVPNAfterLogin===");
    showConnectionStateLook();
    if (!installTAPDriver()) return;
    if (!connections.isDown()) {
        QV_LOG_INFO(kLog, "The VPN is not down: left as it is");
        return;
    }
    if (settings.isVPNEnabled()) {
        startVPN();
        return;
    }
    QV_LOG_INFO(kLog, "startVPNOnLaunch == false");
    wifiSecurity.doWifiCheck();
    mainMenu.setRegionFlag(accountRegion());
}

}  // namespace qvUI
