#pragma once
// qvUI::RegionController: the region list, the region menu and the selection of a region.
// Owned by the application object; GUI thread only. The tray menu controller it is given is
// built after it: the constructor only keeps the pointer.
#include <QObject>
#include <string>

#include <memory>

class QAction;
class QMenu;
namespace qvACC { namespace VPN { class Account; } }
namespace qvGEO { class Region; }
namespace qvUI { class NotificationManager; class SystemIconViewController; class MenuController; class InAppNotifyController; }

namespace qvUI {

class RegionController : public QObject {
    Q_OBJECT
public:
    RegionController(qvACC::VPN::Account& account, NotificationManager* notifications, MenuController* menu, SystemIconViewController* tray, InAppNotifyController* inApp, QObject* parent = nullptr);
    ~RegionController() override;

    void setupMenu();
    QMenu* regionMenu() const;

signals:
    void regionSelected(qvGEO::Region& region);
    void setRegionListComplete();

public slots:
    void onGeoRegionSelection(QAction* action);
    void performGeoListRequest();
    void initMenu();
    void disconnected();
    void connecting();
    void connected();
    void disconnecting();
    void noInternet();
    void connectedTo(std::string countryCode);

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
