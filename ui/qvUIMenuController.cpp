// The tray menu controller: the connection states, the visibility slots and the Wi-Fi security
// options. Building the menu and its layouts: qvUIMenuControllerImpl.cpp; the feature toggles,
// links and the main window: qvUIMenuControllerActions.cpp.
#include "qvUIMenuController.h"

#include <QAction>
#include <QMenu>

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuControllerImpl.h"
#include "qvUISettings.h"

namespace qvUI {

// account and settings arrive as references, but Impl gets their addresses, so both must outlive
// this controller.
MenuController::MenuController(RegionController* regions, QMenu* regionMenu, qvACC::VPN::Account& account,
                               Settings& settings, NotificationManager* notifications, SystemIconViewController* tray,
                               QObject* parent)
    : QObject(parent),
      impl_(std::make_shared<Impl>(this, regions, regionMenu, &account, &settings, notifications, tray)) {}

// The feature requests still running are closed first: their completions call this object.
MenuController::~MenuController() { impl_->tasks.close(); }

// Builds the menu and its actions. Before it runs, the menu and action pointers read below may be
// null, which is why most methods test them first.
void MenuController::setupMenu() { impl_->setupMenu(); }

QMenu* MenuController::menu() const { return impl_->menu.get(); }

QMenu* MenuController::regionMenu() const { return impl_->regionMenu; }

void MenuController::setSignedInLayout(bool signedIn) { impl_->setSignedInLayout(signedIn); }

bool MenuController::isSignedInLayout() const { return impl_->signedInLayout; }

void MenuController::setLaunchAtStartupChecked(bool checked) {
    if (impl_->launchAtStartupAction) impl_->launchAtStartupAction->setChecked(checked);
}

// Gives false, not an error, while the action is not built.
bool MenuController::isLaunchAtStartupChecked() const {
    return impl_->launchAtStartupAction && impl_->launchAtStartupAction->isChecked();
}

// Connection states.

void MenuController::connected() {
    // The last argument is true here and in connecting and disconnected, and false in the four
    // states after them. These first four states also repaint the menu when it exists.
    impl_->applyConnectionState(Impl::tr("Quenvar protection: on"), Impl::tr("Disconnect"), true);
    if (impl_->menu) impl_->menu->repaint();
}

void MenuController::connecting() {
    impl_->applyConnectionState(Impl::tr("Connecting..."), Impl::tr("Cancel connecting"), true);
    if (impl_->menu) impl_->menu->repaint();
}

void MenuController::disconnected() {
    impl_->applyConnectionState(Impl::tr("Quenvar protection: off"), Impl::tr("Connect"), true);
    if (impl_->menu) impl_->menu->repaint();
}

void MenuController::disconnecting() {
    impl_->applyConnectionState(Impl::tr("Disconnecting..."), Impl::tr("Cancel disconnecting"), false);
    if (impl_->menu) impl_->menu->repaint();
}

// Unlike the four states above, these three do not repaint the menu.
void MenuController::noInternet() {
    impl_->applyConnectionState(Impl::tr("No internet connection"), Impl::tr("Connect"), false);
}

void MenuController::hotspot() {
    impl_->applyConnectionState(Impl::tr("Waiting for Wi-Fi hotspot sign in"), Impl::tr("Connect"), false);
}

void MenuController::waitingForProxyAuth() {
    impl_->applyConnectionState(Impl::tr("Waiting for proxy authentication"), Impl::tr("Connect"), false);
}

// Visibility.

void MenuController::showSignOut() {
    if (impl_->signOutAction) impl_->signOutAction->setVisible(true);
}

void MenuController::hideSignOut() {
    if (impl_->signOutAction) impl_->signOutAction->setVisible(false);
}

// Only the menu is tested: statusAction and statusSeparator are taken to exist whenever the menu
// does.
void MenuController::showConnectionStatus() {
    if (!impl_->menu) return;
    impl_->statusAction->setVisible(true);
    impl_->statusSeparator->setVisible(true);
}

void MenuController::hideConnectionStatus() {
    if (!impl_->menu) return;
    impl_->statusAction->setVisible(false);
    impl_->statusSeparator->setVisible(false);
}

void MenuController::showUpdate() {
    if (!impl_->updateAction) return;
    impl_->updateAction->setText(Impl::tr("Update available"));
    impl_->updateAction->setEnabled(true);
    impl_->updateAction->setVisible(true);
}

// The text is reset after hiding, and showUpdate sets its own text, so neither depends on the
// label the other left.
void MenuController::hideUpdate() {
    if (!impl_->updateAction) return;
    impl_->updateAction->setEnabled(false);
    impl_->updateAction->setVisible(false);
    impl_->updateAction->setText(Impl::tr("Up to date"));
}

void MenuController::hideMenu() {
    if (impl_->menu) impl_->menu->hide();
    if (impl_->regionMenu) impl_->regionMenu->hide();
}

void MenuController::setSignoutEmail() {
    if (impl_->signOutAction) {
        // With a subscriber ID whose text is abc, the label reads "Sign out (abc)", with %1 filled
        // from that text.
        impl_->signOutAction->setText(
            Impl::tr("Sign out (%1)").arg(QString::fromStdString(impl_->account->subscriberID().text())));
    }
    // mainMenu may be null; then only the label changes.
    if (mainMenu) mainMenu->stopOnboarding();
}

void MenuController::setWindowToggle(bool) {}

void MenuController::onWidgetHideClicked() {}

// Wi-Fi security.

void MenuController::onWifiSecurityStatus() {
    // Runs after the user has toggled the action, so isChecked already holds the new value. The
    // value is saved, the warnings option shows only while protection is off, and the signal fires
    // only when protection is turned on.
    const bool on = impl_->enableProtectionAction->isChecked();
    impl_->settings->setBoolValue(kWifiGroup, kEnableProtectionKey, on);
    impl_->enableProtectionAction->setChecked(on);
    impl_->disableWarningsAction->setVisible(!on);
    if (on) emit wifiSecurityProtectionSettingsChanged();
}

// Saves the new check state under kDisableNotificationsKey and emits nothing.
void MenuController::onWifiSecurityNotifications() {
    const bool off = impl_->disableWarningsAction->isChecked();
    impl_->settings->setBoolValue(kWifiGroup, kDisableNotificationsKey, off);
    impl_->disableWarningsAction->setChecked(off);
}

// Mirrors a state set elsewhere: unlike onWifiSecurityStatus, it neither writes settings nor
// emits.
void MenuController::setWifiSecurityEncryptStatus(bool status) {
    if (!impl_->menu) return;
    impl_->enableProtectionAction->setChecked(status);
    impl_->disableWarningsAction->setVisible(!status);
}

// Guarded by its own action rather than by the menu, as setWifiSecurityEncryptStatus is.
void MenuController::setWifiSecurityNotificationStatus(bool status) {
    if (impl_->disableWarningsAction) impl_->disableWarningsAction->setChecked(status);
}

}  // namespace qvUI
