#pragma once
// qvUI::MenuController: the tray menu (and the main window's settings menu): connection,
// sign-out, update, Wi-Fi security and help entries. Owned by the application object; GUI thread
// only. `mainMenu` is set by the application after construction.
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
namespace qvACC { class BandwidthUsage; class FeatureRequest; namespace VPN { class Account; } }
namespace qvUI { class MainMenu; class NotificationManager; class RegionController; class Settings; class SystemIconViewController; }

namespace qvUI {

class MenuController : public QObject {
    Q_OBJECT
public:
    MenuController(RegionController* regions, QMenu* regionMenu, qvACC::VPN::Account& account, Settings& settings, NotificationManager* notifications, SystemIconViewController* tray, QObject* parent = nullptr);
    ~MenuController() override;

    MainMenu* mainMenu = nullptr;
    int pendingAction = 0;
    void setupMenu();
    QMenu* menu() const;
    QMenu* regionMenu() const;
    void setSignedInLayout(bool signedIn);
    void setLaunchAtStartupChecked(bool checked);
    bool isSignedInLayout() const;
    bool isLaunchAtStartupChecked() const;
    // The data allowance as the last usage report gives it: the used share of the plan in percent,
    // and whether connecting is refused (limited plan, over 99 %, the server enforces the edge).
    int usagePercent() const;
    bool isOverBandwidth() const;
    // What the Wi-Fi security controller tells the menu: automatic protection on, notifications on.
    void setWifiSecurityEncryptStatus(bool on);
    void setWifiSecurityNotificationStatus(bool on);

signals:
    void signOutClicked();
    void connectionActionClicked();
    void updateClicked();
    void quitClicked();
    void showStatusWindow();
    void hideStatusWindow();
    void aboutClicked();
    void updateWidgetPosition();
    void turnOnVPN();
    void wifiSecurityProtectionSettingsChanged();
    void testClicked();
    void testOnboardingClicked();
    void overbandwidth();

public slots:
    void setSignoutEmail();
    void hideMenu();
    void showUpdate();
    void hideUpdate();
    void onUpdateFeatureStatus(const qvACC::FeatureRequest& request);
    void setWindowToggle(bool open);
    void onUpdateBandwidthStatus(const qvACC::BandwidthUsage& usage);
    void onAdTrackerClicked();
    void onWidgetHideClicked();
    void onWidgetShowClicked();
    void showOnboarding();
    void disconnected();
    void connecting();
    void connected();
    void disconnecting();
    void noInternet();
    void hotspot();
    void waitingForProxyAuth();
    void showSignOut();
    void showConnectionStatus();
    void hideSignOut();
    void hideConnectionStatus();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
