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
    // The region of the current list with exactly that code (null when none); the code of the
    // optimized region; a selection as if the user had picked it (false: no such entry); the
    // busy flag that locks the choice while a connection changes.
    std::shared_ptr<qvGEO::Region> findRegion(const std::string& countryCode) const;
    static std::string optimizedRegionCode() { return "ZZ"; }
    bool selectRegion(const std::string& countryCode);
    bool selectOptimizedRegion() { return selectRegion(optimizedRegionCode()); }
    void setBusy(bool busy);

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
