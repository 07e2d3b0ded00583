#pragma once
// qvUI::RegionController: the region list, the "Select a region" menu and the selection of a
// region.
//
// The list comes from the web API's region-list request, on a pool thread; the reply is handed
// to the GUI thread before anything is touched. A reply replaces the list only when it arrived
// (network code 0, HTTP 200, CONNECT 0 or, behind a proxy, 200), parsed as a success and names
// at least one region; every other reply keeps the list and menu that were there. Any reply that
// arrived still ends with setRegionListComplete, so the start of the VPN after sign-in goes on.
// While no list is held, a reply without one leaves the list failed: the next opening of the
// region menu (the window's button and the tray's "Select a region" share it) asks again, unless
// a request is out.
//
// The menu reads: "Quenvar Optimized" (the automatic choice: an empty region), separator, the
// optimized region "ZZ" when listed, separator, the other regions by name. Without a list, a
// disabled entry below the first separator says "Loading the region list..." while a request is
// out, and "The region list could not be loaded" once the last one failed. Check marks follow the
// region the account signed in chose (its session's state: none chosen, or none signed in, checks
// "Quenvar Optimized") and are recomputed, with the enabled state, each time the menu opens.
// Region names are the server's text: rich text built from them escapes them first.
//
// Owned by the application object; GUI thread only. The tray menu controller it is given is
// built after it: the constructor only keeps the pointer. The main window is the one the
// application links (setMainWindow): its visibility holds back the switching pop-up, and a
// region picked marks its region switch in progress; without one, pop-ups always show.
#include <QMetaType>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
namespace qvACC { namespace VPN { class Account; } }
namespace qvGEO { class Region; using RegionPtr = std::shared_ptr<Region>; }
namespace qvUI { class AccountSession; class NotificationManager; class SystemIconViewController; class MainMenu; class MenuController; class InAppNotifyController; }

namespace qvUI {

class RegionController : public QObject {
    Q_OBJECT
public:
    RegionController(qvACC::VPN::Account& account, AccountSession& session, NotificationManager* notifications,
                     MenuController* menu, SystemIconViewController* tray, InAppNotifyController* inApp,
                     QObject* parent = nullptr);
    ~RegionController() override;

    void setupMenu();
    QMenu* regionMenu() const;

    qvGEO::RegionPtr findRegion(const std::string& countryCode) const;
    static std::string optimizedRegionCode();
    // As if the user had picked the region; false when the menu has no entry for the code.
    bool selectRegion(const std::string& countryCode);
    bool selectOptimizedRegion();
    void setBusy(bool busy);
    // The main window (not owned; it outlives the controller).
    void setMainWindow(MainMenu* window);

    // What the menu asks the tray menu: over the data allowance, torrents allowed. By default the
    // tray menu controller answers; tests put their own answers.
    struct MenuQueries {
        std::function<bool()> isOverBandwidth;
        std::function<bool()> isTorrentAllowed;
    };
    void setMenuQueries(const MenuQueries& queries);

    // The refresh period drawn from a random value in 0..32767: 83380 to 89420 seconds.
    static int refreshIntervalSeconds(int randomValue);
    int refreshIntervalSeconds() const;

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
    bool optimizedSelection_ = false;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI

// The region a menu entry stands for travels in the entry's data.
Q_DECLARE_METATYPE(qvGEO::RegionPtr)
