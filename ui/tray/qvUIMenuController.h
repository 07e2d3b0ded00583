#pragma once
// qvUI::MenuController: the tray icon's context menu (also the main window's settings menu):
// the connection entry and status line that follow the connection machine, the usage line, the
// upgrade entry, the data compression and ad tracker toggles (switched through the web API), the
// region submenu, the Wi-Fi security options, launch at start-up, the help links, sign out and
// quit; and it opens and closes the main window when the tray icon is clicked.
//
// What it shows of the account signed in (its usage report, plan and feature status) it reads
// from the account's session (qvUIAccountSession.h), and the reports it is handed it writes
// there; a sign-out drops them with the account's state, and the usage, upgrade and feature
// entries say "loading" again as before a first report.
//
// Owned by the application object, which sets `mainMenu` after construction and builds the menu
// in initApp (setupMenu). GUI thread only; a feature toggle's request runs on the shared pool and
// its answer comes back through the Impl's tasks (qvUIMenuControllerImpl.h).
//
// Files: qvUIMenuController.cpp (building, layouts, connection states, visibility, Wi-Fi),
// qvUIMenuControllerActions.cpp (feature toggles, links, launch at start-up, the main window),
// qvUIMenuControllerBandwidth.cpp (the usage reports).
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
namespace qvACC { class BandwidthUsage; class FeatureRequest; class FeatureToggle; namespace VPN { class Account; } }
namespace qvUI { class AccountSession; class MainMenu; class NotificationManager; class RegionController; class Settings; class SystemIconViewController; }

namespace qvUI {

class MenuController : public QObject {
    Q_OBJECT
public:
    MenuController(AccountSession& session, RegionController* regions, QMenu* regionMenu, qvACC::VPN::Account& account,
                   Settings& settings, NotificationManager* notifications, SystemIconViewController* tray,
                   QObject* parent = nullptr);
    ~MenuController() override;

    MainMenu* mainMenu = nullptr;
    int pendingAction = 0;  // the action code of the last action pop-up
    void setupMenu();
    QMenu* menu() const;
    QMenu* regionMenu() const;
    void setSignedInLayout(bool signedIn);
    // Checks or unchecks "Launch at startup" without touching the autostart entry.
    void setLaunchAtStartupChecked(bool checked);
    bool isSignedInLayout() const;
    bool isLaunchAtStartupChecked() const;
    // The data allowance as the account's last usage report gives it: the used share of the plan
    // in percent, and whether connecting is refused (limited plan, over 99 %, the server enforces
    // the edge).
    int usagePercent() const;
    bool isOverBandwidth() const;

signals:
    void connectionActionClicked();
    void showStatusWindow();
    void hideStatusWindow();
    void updateClicked();
    void signOutClicked();
    void quitClicked();
    void aboutClicked();
    void updateWidgetPosition();
    void turnOnVPN();
    void testClicked();
    void wifiSecurityProtectionSettingsChanged();
    void testOnboardingClicked();
    void overbandwidth();

public slots:
    void showSignOut();
    void hideSignOut();
    void showUpdate();
    void hideUpdate();
    void showConnectionStatus();
    void hideConnectionStatus();
    void disconnected();
    void connecting();
    void connected();
    void disconnecting();
    void noInternet();
    void hotspot();
    void waitingForProxyAuth();
    void onTroubleshootingInfo();
    void onActionGrowlClicked();
    void hideMenu();
    // What the Wi-Fi security controller tells the menu (the settings are not written).
    void setWifiSecurityNotificationStatus(bool status);
    void setWifiSecurityEncryptStatus(bool status);
    void onUpdateBandwidthStatus(const qvACC::BandwidthUsage& usage);
    void onUpdateFeatureStatus(const qvACC::FeatureRequest& request);
    void onWidgetShowClicked();
    void onWidgetHideClicked();
    void setSignoutEmail();
    void showOnboarding();
    bool isTorrentAllowed();
    // The status applet opened or closed (nothing to do in the menu).
    void setWindowToggle(bool open);
    // The main window's ad tracker button and the menu entry.
    void onAdTrackerClicked();

private slots:
    void onAbout();
    void onLaunchAtStartUp();
    void onTermOfService();
    void onPrivacyPolicy();
    void onContactSupport();
    void onAccounts();
    void onUpgrade();
    void onDataCompressionClicked();
    void onWifiSecurityStatus();
    void onWifiSecurityNotifications();
    // A toggle's answer, with the session ticket of the account that asked.
    void onDataCompressionCompleted(const qvACC::FeatureToggle& request, unsigned ticket);
    void onAdTrackerCompleted(const qvACC::FeatureToggle& request, unsigned ticket);

public:
    class Impl;
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
