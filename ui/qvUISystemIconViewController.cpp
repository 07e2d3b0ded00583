/*
 * Wraps the tray icon and the state it shows. The connection slots store a state code in Impl and
 * the update slot sets a flag, while show, hide, visibility and the context menu go straight to
 * the QSystemTrayIcon.
 */
#include "qvUISystemIconViewController.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace qvUI {

struct SystemIconViewController::Impl {
    QString version;
    NotificationManager* notifications;
    int iconState = 0;  // 0 disconnected, 1 connected, 2 connecting, 3 disconnecting, 4 no internet
    bool updateWarning = false;
    std::unique_ptr<QSystemTrayIcon> icon;
};

SystemIconViewController::SystemIconViewController(const QString& version, NotificationManager* notifications, QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {
    impl_->version = version;
    impl_->notifications = notifications;
    // The icon has no Qt parent; the unique_ptr in Impl deletes it with this controller.
    impl_->icon.reset(new QSystemTrayIcon());
}

SystemIconViewController::~SystemIconViewController() = default;

void SystemIconViewController::setRegion(const qvGEO::Region&) {}

void SystemIconViewController::setContextMenu(QMenu* menu) {
    // QSystemTrayIcon does not take ownership of the menu, so whoever passes it must keep it alive
    // while the icon uses it.
    impl_->icon->setContextMenu(menu);
}

bool SystemIconViewController::isIconVisible() const {
    return impl_->icon->isVisible();
}

void SystemIconViewController::setDisconnected() {
    impl_->iconState = 0;
}

void SystemIconViewController::setConnecting() {
    impl_->iconState = 2;
}

void SystemIconViewController::setConnected() {
    // The codes follow the table on iconState, not the order of the slots: connected is 1 and
    // connecting is 2.
    impl_->iconState = 1;
}

void SystemIconViewController::setDisconnecting() {
    impl_->iconState = 3;
}

void SystemIconViewController::setNoInternet() {
    impl_->iconState = 4;
}

void SystemIconViewController::show() {
    impl_->icon->show();
}

void SystemIconViewController::hide() {
    impl_->icon->hide();
}

void SystemIconViewController::showUpdateMessage() {
    impl_->updateWarning = true;
}

}  // namespace qvUI
