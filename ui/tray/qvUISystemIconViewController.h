#pragma once
// qvUI::SystemIconViewController: the client's icon in the notification area. Its picture follows
// the connection machine (connected, connecting, disconnected) with a variant marking a waiting
// update; a left click asks the application to open its window. The tray menu stays attached
// once the application has given it; each time it is about to show, and on a right click, the
// controller emits setMenu so that the application brings it up to date. The icon never has a
// tool tip or balloon messages.
//
//     state                          no update                          update waiting
//     1 connected                    :/qv-desktop-connected.ico         :/qv-desktop-connected-warning.ico
//     2 connecting, 3 disconnecting  :/qv-desktop-connecting.ico        :/qv-desktop-connecting-warning.ico
//     0 disconnected, 4 no internet  :/qv-desktop-disconnected.ico      :/qv-desktop-disconnected-warning.ico
//
// Owned by the application object; GUI thread only. The QSystemTrayIcon is made without parent,
// hidden until show(), and destroyed with the controller. The notification manager is not owned.
// Logger "ui".
#include <QObject>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;
namespace qvGEO { class Region; }
namespace qvUI { class NotificationManager; }

namespace qvUI {

class SystemIconViewController : public QObject {
    Q_OBJECT
public:
    enum IconState { kDisconnected = 0, kConnected = 1, kConnecting = 2, kDisconnecting = 3, kNoInternet = 4 };

    SystemIconViewController(const QString& version, NotificationManager* notifications, QObject* parent = nullptr);
    ~SystemIconViewController() override;

    // The icon's context menu (not owned; null removes it). Its aboutToShow raises setMenu.
    void setIconContextMenu(QMenu* menu);

    // The picture's resource path for a state and the update flag.
    static QString iconPath(int state, bool updateWaiting);
    // What the icon shows now, and the icon itself (for the application's placing and tests).
    QString currentIconPath() const;
    bool isIconVisible() const;
    QSystemTrayIcon* trayIcon() const;

signals:
    void messageClicked();
    void showWidget();
    void hideWidget();
    void setMenu();

public slots:
    void show();
    void hide();
    void setConnected();
    void setDisconnected();
    void setConnecting();
    void setDisconnecting();
    void setNoInternet();
    void showUpdateMessage();
    void clearUpdateMessage();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void setRegion(const qvGEO::Region& region);
    QRect getGeometry();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    NotificationManager* notifications_;
};

}  // namespace qvUI
