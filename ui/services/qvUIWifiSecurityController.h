#pragma once
// qvUI::WifiSecurityController: protects users who join an unsecured (open-system) Wi-Fi
// network. Asked to check (doWifiCheck), it looks at the machine's current Wi-Fi connection and,
// for an unsecured network, starts the VPN at once (automatic protection on), asks the user in
// a modal warning, or tells a signed-out user who has signed in on this machine before to sign in.
// Networks already dealt with are remembered for 48 hours in "ssids.txt" (qvUIKnownSSIDs.h).
//
// The decision order of doWifiCheck:
//   1. disarmed, or the warning already open (a second check while the user decides): nothing
//   2. no connected Wi-Fi, no current network, or a secured one: nothing
//   3. signed out: wifiSecurityNotification() when the service's account file exists and
//      notifications are not off; nothing else
//   4. VPN Connected or Connecting: nothing
//   5. protection off and notifications off: nothing
//   6. dealt with within 48 hours (determineWifiStatus false): nothing
//   7. protection on: wifiSecurityTriggered() and the SSID's time refreshed
//   8. otherwise: the warning; its answer (processUnsecureNetworkWarning) stamps the SSID that
//      raised it and may remember the choice in the settings
//
// Owned by the application object, which wires the state machines' queries and the tray menu's
// setters (Collaborators) once those exist; until then the controller counts as signed in
// nowhere (the login machine's Initial state) and acts on nothing. GUI thread only; the warning
// runs a nested event loop, during which hideUnsecureNetworkWarning() may end it.
#include <QObject>
#include <QPointer>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qvAIAppInfo.h"
#include "qvUIKnownSSIDs.h"
#include "qvUIWifiSecurityDialog.h"

class WifiSecurityWarning;

namespace qvNET {
class WiFiNetwork;
class WirelessLayer;
}  // namespace qvNET

namespace qvUI {

class ConnectionStateMachine;
class LoginStateMachine;
class MainMenu;
class MenuController;
class Settings;
class WifiSecurityDialog;

class WifiSecurityController : public QObject {
    Q_OBJECT
public:
    // A network dealt with this many seconds ago or less is still recent.
    static constexpr uint32_t kRecentSeconds = 172800;
    static constexpr char kHistoryFileName[] = "ssids.txt";
    static constexpr char kServiceFolderName[] = "QuenvarService";
    static constexpr char kServiceAccountFileName[] = "account_info.qv";

    // What the controller asks of the state machines and tells the tray menu; the application
    // sets them from its LoginStateMachine, ConnectionStateMachine and MenuController.
    struct Collaborators {
        std::function<bool()> loggedOut;                 // the login machine is in LoggedOut
        std::function<bool()> loginInitial;              // the login machine is in Initial
        std::function<bool()> vpnConnectedOrConnecting;  // the connection machine is in either
        std::function<void(bool)> setWifiSecurityEncryptStatus;       // MenuController's
        std::function<void(bool)> setWifiSecurityNotificationStatus;  // MenuController's
    };

    // The machine: its wireless stack (asked anew at every check, through a
    // qvNET::WiFiNetworkEnumerator), the clock and the history file. Empty members mean the real
    // ones (the system's stack, the system clock in seconds since 1970, "ssids.txt" in the user
    // cache folder).
    struct Platform {
        std::function<std::shared_ptr<qvNET::WirelessLayer>()> wireless;
        std::function<int64_t()> now;
        boost::filesystem::path historyFile;
    };

    WifiSecurityController(MainMenu* mainWindow, Settings* settings, MenuController* menuController,
                           LoginStateMachine* loginMachine, ConnectionStateMachine* connectionMachine,
                           WifiSecurityWarning* warning, Platform platform = Platform());
    ~WifiSecurityController() override;

    void setCollaborators(Collaborators collaborators);

    void setCheckEnabled(bool enabled) { armed_ = enabled; }
    bool isCheckEnabled() const { return armed_; }
    // Records the current time for the SSID and rewrites the history file.
    void updateTimestampForSSID(const std::string& ssid);
    // Acts on the user's answer to the warning (see the table in the source).
    void processUnsecureNetworkWarning(bool encrypt, bool remember);

    bool isWarningOpen() const { return !dialog_.isNull(); }
    // The open warning, or null (tests answer it).
    WifiSecurityDialog* warningDialog() const { return dialog_.data(); }
    const KnownSSIDs& knownSSIDs() const { return history_; }
    // "<parent of the client's machine-wide folder>/QuenvarService/account_info.qv".
    boost::filesystem::path serviceAccountFile() const;

signals:
    void wifiSecurityTriggered();
    void wifiSecurityNotification();

public slots:
    void showUnsecureNetworkWarning();
    void hideUnsecureNetworkWarning();
    void doWifiCheck();
    // True when the controller acts on this network (not dealt with in the last 48 hours, or
    // automatic protection on).
    bool determineWifiStatus(const std::string& ssid);
    void onDismiss();
    void onEncrypt();

private:
    std::shared_ptr<qvNET::WiFiNetwork> currentNetwork() const;
    bool setting(const char* key);
    void setSetting(const char* key);
    uint32_t nowLow32() const;

    qvAI::AppInfo identity_;
    MainMenu* mainWindow_;
    Settings* settings_;
    MenuController* menuController_;
    LoginStateMachine* loginMachine_;
    ConnectionStateMachine* connectionMachine_;
    WifiSecurityWarning* warning_;
    bool armed_ = true;
    Platform platform_;
    Collaborators collaborators_;
    KnownSSIDs history_;
    QPointer<WifiSecurityDialog> dialog_;
    // The SSID whose check opened the warning; its answer stamps this one.
    std::string warnedSSID_;
    bool haveWarnedSSID_ = false;
};

}  // namespace qvUI
