#pragma once
// qvUI::SystemIconViewController: the tray icon: its picture follows the connection machine, its
// menu is the tray menu controller's, and it shows the update message. Owned by the
// application object; GUI thread only. The icon is a QSystemTrayIcon made without parent and
// hidden until show().
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;
namespace qvGEO { class Region; }
namespace qvUI { class NotificationManager; }

namespace qvUI {

class SystemIconViewController : public QObject {
    Q_OBJECT
public:
    SystemIconViewController(const QString& version, NotificationManager* notifications, QObject* parent = nullptr);
    ~SystemIconViewController() override;

    void setContextMenu(QMenu* menu);
    // The region the VPN uses (its name is only logged).
    void setRegion(const qvGEO::Region& region);
    bool isIconVisible() const;

signals:
    void showWidget();
    void hideWidget();
    void setMenu();

public slots:
    void setDisconnected();
    void setConnecting();
    void setConnected();
    void setDisconnecting();
    void setNoInternet();
    void show();
    void hide();
    void showUpdateMessage();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
