#include "qvUISystemIconViewController.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <string>

#include "qvCORLog.h"
#include "qvGEORegion.h"
#include "qvUINotificationManager.h"

namespace qvUI {

struct SystemIconViewController::Impl {
    QString version;         // kept, never shown
    std::string regionName;  // only logged
    int iconState = kDisconnected;
    bool updateWarning = false;
    std::unique_ptr<QSystemTrayIcon> icon{new QSystemTrayIcon()};
    QMetaObject::Connection menuShowing;  // the attached menu's aboutToShow -> setMenu

    void updateIcon() { icon->setIcon(QIcon(QPixmap(iconPath(iconState, updateWarning)))); }
    void setState(int state) {
        iconState = state;
        updateIcon();
    }
};

SystemIconViewController::SystemIconViewController(const QString& version, NotificationManager* notifications,
                                                   QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>()), notifications_(notifications) {
    impl_->version = version;
    connect(impl_->icon.get(), &QSystemTrayIcon::activated, this, &SystemIconViewController::activated);
    impl_->setState(kDisconnected);
}

SystemIconViewController::~SystemIconViewController() = default;

QString SystemIconViewController::iconPath(int state, bool updateWaiting) {
    const char* name = "qv-desktop-disconnected";
    if (state == kConnected) {
        name = "qv-desktop-connected";
    } else if (state == kConnecting || state == kDisconnecting) {
        name = "qv-desktop-connecting";
    }
    return QStringLiteral(":/%1%2.ico").arg(QLatin1String(name), updateWaiting ? QStringLiteral("-warning") : QString());
}

QString SystemIconViewController::currentIconPath() const { return iconPath(impl_->iconState, impl_->updateWarning); }

void SystemIconViewController::setIconContextMenu(QMenu* menu) {
    if (menu == impl_->icon->contextMenu()) return;
    QObject::disconnect(impl_->menuShowing);
    impl_->icon->setContextMenu(menu);
    if (menu) impl_->menuShowing = connect(menu, &QMenu::aboutToShow, this, &SystemIconViewController::setMenu);
}

bool SystemIconViewController::isIconVisible() const { return impl_->icon->isVisible(); }

QSystemTrayIcon* SystemIconViewController::trayIcon() const { return impl_->icon.get(); }

void SystemIconViewController::show() {
    QV_LOG_DEBUG(kLog, "Showing system tray");
    impl_->icon->show();
}

void SystemIconViewController::hide() {
    QV_LOG_DEBUG(kLog, "Hiding system tray");
    impl_->icon->hide();
}

void SystemIconViewController::setConnected() { impl_->setState(kConnected); }

void SystemIconViewController::setDisconnected() { impl_->setState(kDisconnected); }

void SystemIconViewController::setConnecting() { impl_->setState(kConnecting); }

void SystemIconViewController::setDisconnecting() { impl_->setState(kDisconnecting); }

void SystemIconViewController::setNoInternet() { impl_->setState(kNoInternet); }

void SystemIconViewController::showUpdateMessage() {
    impl_->updateWarning = true;
    impl_->updateIcon();
}

void SystemIconViewController::clearUpdateMessage() {
    impl_->updateWarning = false;
    impl_->updateIcon();
}

// A left click opens the window; a right click asks for the menu to be brought up to date, as its
// showing does; every other click does nothing. The menu stays attached: a notification area
// that embeds the icon (XEmbed) pops the menu up before it reports the right click, so a menu
// attached only in answer to the click would miss that click, and one removed by a left click
// would miss the next right click. A left click never shows the menu.
void SystemIconViewController::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            if (notifications_) {
                notifications_->setSuppressed(false);
                notifications_->cancelAll();
            }
            emit showWidget();
            break;
        case QSystemTrayIcon::Context:
            emit setMenu();
            break;
        default:
            break;
    }
}

void SystemIconViewController::setRegion(const qvGEO::Region& region) {
    impl_->regionName = region.name();
    QV_LOG_DEBUG(kLog, "Region set in SystemIconView to " << region.name());
}

QRect SystemIconViewController::getGeometry() { return impl_->icon->geometry(); }

}  // namespace qvUI
