#include "qvUIMenuController.h"

#include <QMenu>

namespace qvUI {

struct MenuController::Impl {
    RegionController* regions;
    QMenu* regionMenu;
    qvACC::VPN::Account* account;
    Settings* settings;
    NotificationManager* notifications;
    SystemIconViewController* tray;
    std::unique_ptr<QMenu> menu;
    bool signedInLayout = false;
    bool launchAtStartupChecked = false;
};

MenuController::MenuController(RegionController* regions, QMenu* regionMenu, qvACC::VPN::Account& account, Settings& settings, NotificationManager* notifications, SystemIconViewController* tray, QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {
    impl_->regions = regions;
    impl_->regionMenu = regionMenu;
    impl_->account = &account;
    impl_->settings = &settings;
    impl_->notifications = notifications;
    impl_->tray = tray;
    impl_->menu.reset(new QMenu());
}

MenuController::~MenuController() = default;

void MenuController::setupMenu() {}

QMenu* MenuController::menu() const {
    return impl_->menu.get();
}

QMenu* MenuController::regionMenu() const {
    return impl_->regionMenu;
}

void MenuController::setSignedInLayout(bool signedIn) {
    impl_->signedInLayout = signedIn;
}

void MenuController::setLaunchAtStartupChecked(bool checked) {
    impl_->launchAtStartupChecked = checked;
}

bool MenuController::isSignedInLayout() const {
    return impl_->signedInLayout;
}

void MenuController::setWifiSecurityEncryptStatus(bool) {}

void MenuController::setWifiSecurityNotificationStatus(bool) {}

bool MenuController::isLaunchAtStartupChecked() const {
    return impl_->launchAtStartupChecked;
}

void MenuController::setSignoutEmail() {}

void MenuController::hideMenu() {}

void MenuController::showUpdate() {}

void MenuController::hideUpdate() {}

void MenuController::onUpdateFeatureStatus(const qvACC::FeatureRequest& request) {}

void MenuController::setWindowToggle(bool open) {}

void MenuController::onUpdateBandwidthStatus(const qvACC::BandwidthUsage& usage) {}

int MenuController::usagePercent() const { return 0; }

bool MenuController::isOverBandwidth() const { return false; }

void MenuController::onAdTrackerClicked() {}

void MenuController::onWidgetHideClicked() {}

void MenuController::onWidgetShowClicked() {}

void MenuController::showOnboarding() {}

void MenuController::disconnected() {}

void MenuController::connecting() {}

void MenuController::connected() {}

void MenuController::disconnecting() {}

void MenuController::noInternet() {}

void MenuController::hotspot() {}

void MenuController::waitingForProxyAuth() {}

void MenuController::showSignOut() {}

void MenuController::showConnectionStatus() {}

void MenuController::hideSignOut() {}

void MenuController::hideConnectionStatus() {}

}  // namespace qvUI
