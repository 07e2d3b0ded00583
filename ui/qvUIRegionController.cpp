/*
 * Keeps the account, notification, menu, tray and in-app controller pointers it is given. It owns
 * the region menu, which it creates in the constructor and lends out as a raw pointer.
 */
#include "qvUIRegionController.h"

#include <QMenu>

namespace qvUI {

struct RegionController::Impl {
    qvACC::VPN::Account* account;
    NotificationManager* notifications;
    MenuController* menu;
    SystemIconViewController* tray;
    InAppNotifyController* inApp;
    std::unique_ptr<QMenu> regionMenu;
};

// The account reference is stored as a pointer, so the account must outlive this controller.
RegionController::RegionController(qvACC::VPN::Account& account, NotificationManager* notifications, MenuController* menu, SystemIconViewController* tray, InAppNotifyController* inApp, QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {
    impl_->account = &account;
    impl_->notifications = notifications;
    impl_->menu = menu;
    impl_->tray = tray;
    impl_->inApp = inApp;
    // The menu has no Qt parent. The unique_ptr in Impl deletes it when Impl goes, and impl_ is
    // held only by this controller.
    impl_->regionMenu.reset(new QMenu());
}

RegionController::~RegionController() = default;

void RegionController::setupMenu() {}

QMenu* RegionController::regionMenu() const {
    // The controller keeps ownership; callers must not delete the returned menu.
    return impl_->regionMenu.get();
}

std::shared_ptr<qvGEO::Region> RegionController::findRegion(const std::string&) const { return nullptr; }

bool RegionController::selectRegion(const std::string&) { return false; }

void RegionController::setBusy(bool) {}

void RegionController::onGeoRegionSelection(QAction* action) {}

void RegionController::performGeoListRequest() {}

void RegionController::initMenu() {}

void RegionController::disconnected() {}

void RegionController::connecting() {}

void RegionController::connected() {}

void RegionController::disconnecting() {}

void RegionController::noInternet() {}

void RegionController::connectedTo(std::string countryCode) {}

}  // namespace qvUI
