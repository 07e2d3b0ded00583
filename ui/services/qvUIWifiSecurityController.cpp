/*
 * Decides what to do when the machine sits on an open Wi-Fi network. doWifiCheck reads the current
 * network through the injected or system wireless layer, asks the collaborators for login and VPN
 * state, and reads two flags in the "wifiSecurity" settings group. It then starts the VPN, sends a
 * sign-in notification, opens a modal warning, or does nothing. The KnownSSIDs history keeps, per
 * SSID, the low 32 bits of the clock when it was last handled; determineWifiStatus compares
 * against that, and every stamp rewrites the file. The warning's answer goes from
 * showUnsecureNetworkWarning to processUnsecureNetworkWarning, with warnedSSID_ and
 * haveWarnedSSID_ carrying the SSID across the dialog's nested loop.
 */
#include "qvUIWifiSecurityController.h"

#include <boost/filesystem/operations.hpp>
#include <ctime>

#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"
#include "qvNETWiFiNetwork.h"
#include "qvNETWiFiNetworkEnumerator.h"
#include "qvUISettings.h"
#include "qvUIWifiSecurityDialog.h"

namespace qvUI {
namespace {

// Both flags live under this group and read as false when unset or when there is no settings
// object, so a fresh install has protection and notifications both in their default state.
constexpr char kGroup[] = "wifiSecurity";
constexpr char kEnableProtection[] = "enableProtection";
constexpr char kDisableNotifications[] = "disableNotifications";

// The error-code overload keeps a failing filesystem query from throwing; such a failure counts as
// a missing file.
bool fileExists(const boost::filesystem::path& file) {
    boost::system::error_code error;
    return boost::filesystem::exists(file, error) && !error;
}

}  // namespace

// history_ reads platform_.historyFile after platform_ has been moved in. This works only because
// platform_ is declared before history_ in the class.
WifiSecurityController::WifiSecurityController(MainMenu* mainWindow, Settings* settings,
                                               MenuController* menuController, LoginStateMachine* loginMachine,
                                               ConnectionStateMachine* connectionMachine,
                                               WifiSecurityWarning* warning, Platform platform)
    : identity_(qvAPP::VPN::Application::buildId(), "Quenvar VPN", qvAPP::VPN::Application::version()),
      mainWindow_(mainWindow),
      settings_(settings),
      menuController_(menuController),
      loginMachine_(loginMachine),
      connectionMachine_(connectionMachine),
      warning_(warning),
      platform_(std::move(platform)),
      history_(platform_.historyFile.empty() ? identity_.path(qvAI::kUserCachePath) / kHistoryFileName
                                             : platform_.historyFile) {
    // nowLow32 calls now() with no check, so a clock must be in place before any check or stamp
    // runs.
    if (!platform_.now) platform_.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    // When the history cannot be loaded, an empty one is created, so later find, set and save
    // calls work on a fresh list.
    if (!history_.load()) {
        QV_LOG_INFO(kLog, "CREATING FILE....");
        history_.createEmpty();
    }
}

WifiSecurityController::~WifiSecurityController() {
    // A warning still open ends with the controller (its loop then returns to a caller that
    // checks that the controller is gone).
    if (dialog_) dialog_->done(WifiSecurityDialog::kClosedByProgram);
}

void WifiSecurityController::setCollaborators(Collaborators collaborators) {
    collaborators_ = std::move(collaborators);
}

// parent_path drops the client's own machine-wide folder, so the service's folder is reached as a
// sibling of it.
boost::filesystem::path WifiSecurityController::serviceAccountFile() const {
    return identity_.path(qvAI::kLocalSystemApplicationSupportPath).parent_path() / kServiceFolderName /
           kServiceAccountFileName;
}

// A new enumerator is built on every call, so a change of network between checks is seen. An
// invalid enumerator gives null, which doWifiCheck treats as no network.
std::shared_ptr<qvNET::WiFiNetwork> WifiSecurityController::currentNetwork() const {
    const qvNET::WiFiNetworkEnumerator enumerator =
        platform_.wireless ? qvNET::WiFiNetworkEnumerator(platform_.wireless()) : qvNET::WiFiNetworkEnumerator();
    return enumerator.isValid() ? enumerator.current() : nullptr;
}

// Truncation to 32 bits matches the int32 stamps in the history. Unsigned subtraction stays
// correct across a wrap: if now is 5 and the stored value is 4294967290, the elapsed time is 11.
uint32_t WifiSecurityController::nowLow32() const { return static_cast<uint32_t>(platform_.now()); }

bool WifiSecurityController::setting(const char* key) {
    return settings_ != nullptr && settings_->boolValue(kGroup, key, false);
}

void WifiSecurityController::setSetting(const char* key) {
    if (settings_ != nullptr) settings_->setBoolValue(kGroup, key, true);
}

void WifiSecurityController::doWifiCheck() {
    if (!armed_) return;
    if (isWarningOpen()) {
        QV_LOG_DEBUG(kLog, "Unsecure Wi-Fi check skipped: the warning is already open.");
        return;
    }
    const std::shared_ptr<qvNET::WiFiNetwork> network = currentNetwork();
    // Only an Open network goes on; any other security type, or no network, ends the check
    // silently.
    if (!network || network->security() != qvNET::WiFiNetwork::Open) return;
    const std::string& ssid = network->ssid();
    const std::string logged = KnownSSIDs::forLog(ssid);
    QV_LOG_DEBUG(kLog, "Network \"" << logged << "\" is not secure. Starting unsecure Wi-Fi check...");
    const bool protection = setting(kEnableProtection);
    const bool noNotifications = setting(kDisableNotifications);

    // A signed-out user never gets the VPN or the warning. The notification goes out only when the
    // service's account file exists and notifications are not turned off.
    if (collaborators_.loggedOut && collaborators_.loggedOut()) {
        const boost::filesystem::path accountFile = serviceAccountFile();
        QV_LOG_DEBUG(kLog, "PATH: " << accountFile.string());
        QV_LOG_INFO(kLog, "Unsecure Wi-Fi check stopped since user is logged out.");
        if (fileExists(accountFile) && !noNotifications) {
            QV_LOG_INFO(kLog, "Notify user that they're connected unsecurely, and to sign out");
            emit wifiSecurityNotification();
        }
        return;
    }
    if (collaborators_.vpnConnectedOrConnecting && collaborators_.vpnConnectedOrConnecting()) {
        QV_LOG_INFO(kLog, "Unsecure Wi-Fi check stopped since VPN is already up.");
        return;
    }
    // Unlike the signed-out case, this test comes only after the login and VPN tests, so logging
    // still shows why a check stopped.
    if (!protection && noNotifications) {
        QV_LOG_INFO(kLog, "Unsecure Wi-Fi check stopped since Wi-Fi Security feature is turned off.");
        return;
    }
    if (!determineWifiStatus(ssid)) {
        QV_LOG_INFO(kLog, "Connected to previously known network \""
                              << logged << "\" < 48hrs, and we have shown the dialog before - do nothing.");
        return;
    }
    // With protection on, the VPN is triggered and the SSID is stamped right away, with no dialog.
    if (protection) {
        QV_LOG_DEBUG(kLog, "AUTO-ENCRYPT is ON, starting the VPN.");
        emit wifiSecurityTriggered();
        updateTimestampForSSID(ssid);
        return;
    }
    QV_LOG_DEBUG(kLog, "AUTO-ENCRYPT is OFF, showing unsecure Wi-Fi notification.");
    // The SSID is saved before the warning opens so the user's answer can stamp the network that
    // raised it.
    warnedSSID_ = ssid;
    haveWarnedSSID_ = true;
    showUnsecureNetworkWarning();
}

bool WifiSecurityController::determineWifiStatus(const std::string& ssid) {
    // Until the application wires the login machine, it counts as still in its Initial state.
    if (!collaborators_.loginInitial || collaborators_.loginInitial()) return false;
    int32_t stored = 0;
    // An SSID never stamped is always acted on.
    if (!history_.find(ssid, stored)) return true;
    // Unsigned, so a stored time in the future wraps to a large value: older than 48 hours.
    const uint32_t elapsed = nowLow32() - static_cast<uint32_t>(stored);
    // Example: now 1000, stored 900 gives elapsed 100, which is within 172800. The result is then
    // the protection flag: with it off, a recently warned network is left alone.
    if (elapsed <= kRecentSeconds) return setting(kEnableProtection);
    return true;
}

void WifiSecurityController::showUnsecureNetworkWarning() {
    // A second request only brings the open dialog to the front, so at most one warning exists.
    if (isWarningOpen()) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    // The SSID that raised this warning (none when the tray's test entry opened it).
    const bool haveSSID = haveWarnedSSID_;
    const std::string ssid = warnedSSID_;
    haveWarnedSSID_ = false;
    warnedSSID_.clear();

    // The dialog lives on this stack frame. dialog_ is a QPointer, so it reads null once the
    // dialog is destroyed.
    WifiSecurityDialog dialog;
    dialog_ = &dialog;
    // The destructor may close the dialog while exec runs. After that, `this` is gone, and the
    // early return keeps members from being touched.
    const QPointer<WifiSecurityController> alive(this);
    const int result = dialog.exec();
    if (alive.isNull()) return;
    dialog_ = nullptr;
    if (result == WifiSecurityDialog::kClosedByProgram) {
        QV_LOG_INFO(kLog, "WiFi Security warning dialog dismissed due to non-user action.");
        return;
    }
    haveWarnedSSID_ = haveSSID;
    warnedSSID_ = ssid;
    // The result is a bit set, so encrypt and remember are tested independently.
    processUnsecureNetworkWarning((result & WifiSecurityDialog::kEncrypt) != 0,
                                  (result & WifiSecurityDialog::kRemember) != 0);
}

void WifiSecurityController::hideUnsecureNetworkWarning() {
    if (!isWarningOpen()) return;
    QV_LOG_INFO(kLog, "Hiding Wi-Fi Security warning dialog...");
    // Ending exec with kClosedByProgram makes showUnsecureNetworkWarning log and return without
    // acting on an answer.
    dialog_->done(WifiSecurityDialog::kClosedByProgram);
    dialog_ = nullptr;
}

// The answer:
//     remember  encrypt   log (DEBUG)             action
//     yes       yes       "Encrypt + Remember..." onEncrypt(), wifiSecurityTriggered()
//     yes       no        "Dismiss + Remember..." onDismiss()
//     no        yes       "One-time encrypt..."   wifiSecurityTriggered()
//     no        no        "One-time dismiss..."   nothing
// Either way the network is stamped first: the one whose check raised the warning, else (the
// warning opened by hand) the current network, if any.
void WifiSecurityController::processUnsecureNetworkWarning(bool encrypt, bool remember) {
    // haveWarnedSSID_ is cleared before stamping, so a later manual warning falls back to the
    // current network.
    if (haveWarnedSSID_) {
        haveWarnedSSID_ = false;
        updateTimestampForSSID(warnedSSID_);
        warnedSSID_.clear();
    } else if (const std::shared_ptr<qvNET::WiFiNetwork> network = currentNetwork()) {
        updateTimestampForSSID(network->ssid());
    }
    if (remember && encrypt) {
        QV_LOG_DEBUG(kLog, "Encrypt + Remember...");
        onEncrypt();
        emit wifiSecurityTriggered();
    } else if (remember) {
        QV_LOG_DEBUG(kLog, "Dismiss + Remember...");
        onDismiss();
    } else if (encrypt) {
        QV_LOG_DEBUG(kLog, "One-time encrypt...");
        emit wifiSecurityTriggered();
    } else {
        QV_LOG_DEBUG(kLog, "One-time dismiss...");
    }
}

// Stores protection as on, so later checks start the VPN without asking, and tells the tray menu
// to match.
void WifiSecurityController::onEncrypt() {
    setSetting(kEnableProtection);
    if (collaborators_.setWifiSecurityEncryptStatus) collaborators_.setWifiSecurityEncryptStatus(true);
}

// Stores notifications as off, which with protection still off makes doWifiCheck stop early from
// now on.
void WifiSecurityController::onDismiss() {
    setSetting(kDisableNotifications);
    if (collaborators_.setWifiSecurityNotificationStatus) collaborators_.setWifiSecurityNotificationStatus(true);
}

void WifiSecurityController::updateTimestampForSSID(const std::string& ssid) {
    QV_LOG_INFO(kLog, "Adding/updating SSID \"" << KnownSSIDs::forLog(ssid) << "\" to known SSID list.");
    // Each stamp saves the whole history at once, so a crash loses at most the latest stamp.
    history_.set(ssid, static_cast<int32_t>(nowLow32()));
    history_.save();
}

}  // namespace qvUI
