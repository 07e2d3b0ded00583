// The tray menu controller: the connection states, the visibility slots and the Wi-Fi security
// options. Building the menu and its layouts: qvUIMenuControllerImpl.cpp; the feature toggles,
// links and the main window: qvUIMenuControllerActions.cpp.
#include "qvUIMenuController.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuControllerImpl.h"
#include "qvUISettings.h"

namespace qvUI {

// Impl keeps the addresses of account and settings, so both must outlive this controller.
MenuController::MenuController(AccountSession& session, RegionController* regions, QMenu* regionMenu,
                               qvACC::VPN::Account& account, Settings& settings, NotificationManager* notifications,
                               SystemIconViewController* tray, QObject* parent)
    : QObject(parent),
      impl_(std::make_shared<Impl>(this, session, regions, regionMenu, &account, &settings, notifications, tray)) {}

// The feature requests still running are closed first: their completions call this object.
MenuController::~MenuController() { impl_->tasks.close(); }

// The menu and its actions exist only after this. Before it, the slots below find null pointers
// and change nothing.
void MenuController::setupMenu() { impl_->setupMenu(); }

QMenu* MenuController::menu() const { return impl_->menu.get(); }

QMenu* MenuController::regionMenu() const { return impl_->regionMenu; }

void MenuController::setSignedInLayout(bool signedIn) { impl_->setSignedInLayout(signedIn); }

bool MenuController::isSignedInLayout() const { return impl_->signedInLayout; }

void MenuController::setLaunchAtStartupChecked(bool checked) {
    // Before setupMenu the check is dropped, and isLaunchAtStartupChecked then reads false.
    if (impl_->launchAtStartupAction) impl_->launchAtStartupAction->setChecked(checked);
}

bool MenuController::isLaunchAtStartupChecked() const {
    return impl_->launchAtStartupAction && impl_->launchAtStartupAction->isChecked();
}

// Connection states: what each state writes in the status line and the connection entry, and
// whether the entries may be used (otherwise all are switched off until the next state).
namespace {

// One row per connection state: the texts are translation keys, read through kContext when the row
// is applied.
struct StateRow {
    const char* status;
    const char* connection;
    bool enabled;
    bool repaint;  // the menu is repainted at once
};

// This must equal the QT_TRANSLATE_NOOP context below, or translate finds no text. The macros need
// the literal spelled out so the extraction tool can read it.
constexpr char kContext[] = "qvUI::MenuController::Impl";
const StateRow kConnectedRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Quenvar protection: on"),
                             QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Disconnect"), true, true};
const StateRow kConnectingRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Connecting..."),
                              QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Cancel connecting"), true, true};
const StateRow kDisconnectedRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Quenvar protection: off"),
                                QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Connect"), true, true};
// Disconnecting is the one row among the four transitions that switches the entries off; they stay
// off until the next state.
const StateRow kDisconnectingRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Disconnecting..."),
                                 QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Cancel disconnecting"), false, true};
// The three waiting rows keep the Connect text, switch the entries off and leave repainting to the
// menu's next show.
const StateRow kNoInternetRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "No internet connection"),
                              QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Connect"), false, false};
const StateRow kHotspotRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Waiting for Wi-Fi hotspot sign in"),
                           QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Connect"), false, false};
const StateRow kProxyAuthRow{QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Waiting for proxy authentication"),
                             QT_TRANSLATE_NOOP("qvUI::MenuController::Impl", "Connect"), false, false};

// Translation happens here, at each state change, so the menu follows the language in force at
// that moment.
void apply(MenuController::Impl& impl, const StateRow& row) {
    impl.applyConnectionState(QCoreApplication::translate(kContext, row.status),
                              QCoreApplication::translate(kContext, row.connection), row.enabled);
    // Before setupMenu there is no menu to repaint, but applyConnectionState is still called.
    if (row.repaint && impl.menu) impl.menu->repaint();
}

}  // namespace

void MenuController::connected() { apply(*impl_, kConnectedRow); }
void MenuController::connecting() { apply(*impl_, kConnectingRow); }
void MenuController::disconnected() { apply(*impl_, kDisconnectedRow); }
void MenuController::disconnecting() { apply(*impl_, kDisconnectingRow); }
void MenuController::noInternet() { apply(*impl_, kNoInternetRow); }
void MenuController::hotspot() { apply(*impl_, kHotspotRow); }
void MenuController::waitingForProxyAuth() { apply(*impl_, kProxyAuthRow); }

// Visibility.

void MenuController::showSignOut() {
    // Null until the menu is built; then the call does nothing.
    if (impl_->signOutAction) impl_->signOutAction->setVisible(true);
}

void MenuController::hideSignOut() {
    if (impl_->signOutAction) impl_->signOutAction->setVisible(false);
}

void MenuController::showConnectionStatus() {
    if (!impl_->menu) return;
    // These are guarded by the menu rather than by their own pointers; the two entries are used
    // only once the menu exists.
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
    // Text, enabled state and visibility are set together. hideUpdate leaves the text at "Up to
    // date" while the entry is hidden.
    impl_->updateAction->setText(Impl::tr("Update available"));
    impl_->updateAction->setEnabled(true);
    impl_->updateAction->setVisible(true);
}

void MenuController::hideUpdate() {
    if (!impl_->updateAction) return;
    impl_->updateAction->setEnabled(false);
    impl_->updateAction->setVisible(false);
    impl_->updateAction->setText(Impl::tr("Up to date"));
}

// The region submenu can be open by itself, so it is hidden separately.
void MenuController::hideMenu() {
    if (impl_->menu) impl_->menu->hide();
    if (impl_->regionMenu) impl_->regionMenu->hide();
}

void MenuController::setSignoutEmail() {
    if (impl_->signOutAction) {
        // The entry names the signed-in account by its subscriber id's text.
        impl_->signOutAction->setText(
            Impl::tr("Sign out (%1)").arg(QString::fromStdString(impl_->account->subscriberID().text())));
    }
    // The sign-out text is set when an account is known; onboarding on mainMenu stops at that
    // point, when mainMenu is set.
    if (mainMenu) mainMenu->stopOnboarding();
}

// Empty: calls and connections to these two slots are accepted and change nothing.
void MenuController::setWindowToggle(bool) {}

void MenuController::onWidgetHideClicked() {}

// Wi-Fi security.

void MenuController::onWifiSecurityStatus() {
    // The check state is already toggled by the triggering action. Example: checking saves true,
    // hides the warnings entry and emits the signal; unchecking saves false, shows the entry again
    // and emits nothing.
    const bool on = impl_->enableProtectionAction->isChecked();
    impl_->settings->setBoolValue(kWifiGroup, kEnableProtectionKey, on);
    impl_->enableProtectionAction->setChecked(on);
    impl_->disableWarningsAction->setVisible(!on);
    if (on) emit wifiSecurityProtectionSettingsChanged();
}

void MenuController::onWifiSecurityNotifications() {
    // The stored key is the notifications-off flag, so a checked entry means no Wi-Fi warnings.
    const bool off = impl_->disableWarningsAction->isChecked();
    impl_->settings->setBoolValue(kWifiGroup, kDisableNotificationsKey, off);
    impl_->disableWarningsAction->setChecked(off);
}

// Applies a value from elsewhere to the menu only: nothing is saved and no signal is emitted.
void MenuController::setWifiSecurityEncryptStatus(bool status) {
    if (!impl_->menu) return;
    impl_->enableProtectionAction->setChecked(status);
    impl_->disableWarningsAction->setVisible(!status);
}

void MenuController::setWifiSecurityNotificationStatus(bool status) {
    // Likewise only the check mark changes; the setting is left as stored.
    if (impl_->disableWarningsAction) impl_->disableWarningsAction->setChecked(status);
}

}  // namespace qvUI
