#pragma once
// qvUI::MenuController::Impl: the tray menu's state. A QObject only so that the menu's texts are
// translated in the context "qvUI::MenuController::Impl".
//
// Ownership: the tray menu and its three submenus (Wi-Fi Security, Settings, Help) are owned here
// and made without parent; their actions belong to them. The account's session, the region menu,
// the account, the settings, the notification manager, the tray icon controller and the region
// controller are the application's and outlive the controller.
//
// Threads: everything runs on the GUI thread except the completion of a feature-configure
// request, which runs on a pool thread and only posts through `tasks`. `tasks` is closed
// first by the destructor, so no completion posts once the Impl is going away.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureRequest.h"
#include "qvUIAccountSession.h"
#include "qvUILaunchAtStartUp.h"
#include "qvUIMenuController.h"
#include "qvUIWindowTasks.h"

class QAction;
class QMenu;

namespace qvUI {

// The codes of setFeatureStatus (the feature ids: qvUIAccountState.h).
// The settings of the Wi-Fi security options.
inline constexpr char kWifiGroup[] = "wifiSecurity";
inline constexpr char kEnableProtectionKey[] = "enableProtection";
inline constexpr char kDisableNotificationsKey[] = "disableNotifications";
enum FeatureStatusCode {
    kDataCompressionOn = 1,
    kDataCompressionOff = 2,
    kAdTrackerOn = 3,
    kAdTrackerOff = 4,
};

class MenuController::Impl : public QObject {
    Q_OBJECT
public:
    Impl(MenuController* owner, AccountSession& session, RegionController* regions, QMenu* regionMenu,
         qvACC::VPN::Account* account, Settings* settings, NotificationManager* notifications,
         SystemIconViewController* tray);
    ~Impl() override;

    // Building and layouts (qvUIMenuController.cpp).
    void setupMenu();
    void setSignedInLayout(bool visible);
    // The usage, upgrade and feature entries as before an account's first report ("loading", the
    // others hidden until a report shows them).
    void showReportsLoading();
    // Writes the status line and the connection entry, then enables or disables the entries.
    void applyConnectionState(const QString& status, const QString& connection, bool enabled);
    void setMenuEnabled(bool on);
    void applyUpdateEntry();
    // The account and upgrade entries as the main window's account page stands: while it opens
    // one, they say "Opening..." and take no click. Run whenever the menu or Help shows.
    void applyAccountLinkState();

    // Feature toggles (qvUIMenuControllerActions.cpp).
    void setFeatureStatus(int code);
    // Sends the feature-configure request for `featureId` with the value opposite to the stored
    // state; `completed` is the owner's completion slot for it.
    void toggleFeature(const char* featureId, void (MenuController::*completed)(const qvACC::FeatureToggle&, unsigned));
    // The pool thread's half of a completion: posts the new state of the feature, for the account
    // that asked (ticket).
    void featureToggled(const qvACC::FeatureToggle& request, const char* featureId, int onCode, int offCode,
                        AccountSession::Ticket ticket);
    void openLink(const QString& host, const QString& path);

    // The usage presentation (qvUIMenuControllerBandwidth.cpp).
    void updateBandwidthStatus(const qvACC::BandwidthUsage& report);
    // "Upgrade now" shown when the account is offered the upgrade (AccountState::upgradeOffered);
    // run at each usage report and each feature status.
    void applyUpgradeEntry();
    void showActionNotification(const QString& title, const QString& text, const QString& button,
                                const QString& image, int action);

    MenuController* const owner;
    AccountSession& session;
    RegionController* const regions;
    QMenu* const regionMenu;
    qvACC::VPN::Account* const account;
    Settings* const settings;
    NotificationManager* const notifications;
    SystemIconViewController* const tray;  // kept; the menu does not use it

    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QMenu> wifiMenu;
    std::unique_ptr<QMenu> settingsMenu;
    std::unique_ptr<QMenu> helpMenu;

    // The tray menu's entries, top to bottom (null until setupMenu).
    QAction* connectionAction = nullptr;
    QAction* statusSeparator = nullptr;
    QAction* statusAction = nullptr;
    QAction* usageAction = nullptr;
    QAction* upgradeAction = nullptr;
    QAction* dataCompressionAction = nullptr;
    QAction* adTrackerAction = nullptr;
    QAction* featureSeparator = nullptr;
    QAction* regionMenuAction = nullptr;
    QAction* regionSeparator = nullptr;
    QAction* wifiMenuAction = nullptr;
    QAction* enableProtectionAction = nullptr;
    QAction* disableWarningsAction = nullptr;
    QAction* updateAction = nullptr;
    QAction* settingsMenuAction = nullptr;
    QAction* launchAtStartupAction = nullptr;
    QAction* signOutAction = nullptr;
    QAction* helpMenuAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* accountsAction = nullptr;
    QAction* termsAction = nullptr;
    QAction* privacyAction = nullptr;
    QAction* supportAction = nullptr;
    QAction* troubleshootingAction = nullptr;
    QAction* quitAction = nullptr;

    // The action pop-up of the account's usage (an upgrade offer) while it is up.
    QPointer<QWidget> accountPopup;
    bool signedInLayout = false;
    bool entriesEnabled = true;   // the connection state's word on the entries (setMenuEnabled)
    bool linkEntriesBusy = false;  // the account and upgrade entries say "Opening..."
    QString accountsText;          // their own texts meanwhile
    QString upgradeText;
    LaunchAtStartUp launchAtStartUp;
    // The feature-configure requests in flight; closed by the destructor.
    WindowTasks tasks;
};

}  // namespace qvUI
