#pragma once
// qvUI::MapLocation: keeps the main window's world map in step with the VPN. The application
// object owns one and reaches it through its updateMap, mapRefresh and map-look methods.
//
// Zoom 3 is the secure map (the VPN is up, tiles of "quenvar_on"), zoom 5 the not-secure map.
// update(zoom) sets the look of that zoom, then asks the web API where the public address is
// (qvACC::GeoRequest). The answer, back on the GUI thread:
//
//     success, zoom 5   the place is cached (address, country, coordinates), then shown
//     success, zoom 3   shown only (the cache keeps the unprotected place); the region choice
//                       is free again
//     API error 20/21   invalidSession(message): the user is signed out; no retry
//     failure, zoom 5   the cached place is shown
//     failure, zoom 3   "Loading..." texts, the region choice freed, the retry timer started
//                       (5000 ms); refresh() retries at most five times in a row
//
// The cache starts empty and without coordinates: until a zoom-5 lookup succeeds, a
// not-secure map is centred on kDefaultLatitude/kDefaultLongitude.
//
// Looks (object names of the main window's form):
//
//     look         power icon          OFF/ON label     pin          bubbles        connection
//     not secure   :/switch-off.png    "OFF" / ""       :/red_pin    red x4         "Not secure"
//     secure       :/switch-on.png     "" / "ON"        :/blue_pin   green x3 +     "Secure"
//                                                                    bottom right red on a free plan
//     neutral      :/switch-off.png    "OFF" / ""       :/grey_pin   grey x4        "Not secure"
//
// Threads: GUI thread. A lookup runs on the shared pool; its completion only copies the request
// and posts it to the GUI thread. Lookups are never cancelled by state changes; two can be in
// flight, and the last to finish decides. Lookups still running when this object goes are
// dropped (its tasks close first).
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "qvACCAPIToken.h"
#include "qvUIWindowTasks.h"

namespace qvACC { class GeoRequest; }

namespace qvUI {

class MainMenu;

class MapLocation {
public:
    static constexpr int kSecureZoom = 3;
    static constexpr int kNotSecureZoom = 5;
    static constexpr int kRetryMs = 5000;
    static constexpr int kMaxRetries = 5;
    static constexpr double kDefaultLatitude = 30;
    static constexpr double kDefaultLongitude = 0;

    // The unprotected location: written only by a successful zoom-5 lookup.
    struct Cache {
        QString publicAddress;
        QString place;
        double latitude = kDefaultLatitude;
        double longitude = kDefaultLongitude;
        bool haveCoordinates = false;
    };

    // What the map needs of the rest of the application.
    struct Hooks {
        std::function<qvACC::APIToken()> apiToken;
        std::function<void()> regionChoiceDone;            // the region controller is no longer busy
        std::function<void()> enableTrayRegionMenu;        // the tray menu's region submenu
        std::function<std::string()> optimizedRegionCode;  // the code of no particular country
        std::function<void()> repaintMenus;                // the tray menu and the window's menu
        std::function<void(const QString&)> invalidSession;
    };

    // The timer is the application's (its timeout reaches refresh()); the cache may be the
    // application's too, so that others can read the cached address.
    MapLocation(MainMenu& window, QTimer& retryTimer, Cache& cache, Hooks hooks);
    ~MapLocation();

    void showNotSecureLook();
    void showSecureLook();
    void showNeutralLook();

    void update(int zoom);
    // The finished lookup, on the GUI thread.
    void onLookup(qvACC::GeoRequest& request, int zoom);
    // The retry timer fired.
    void refresh();

    int retries() const { return retries_; }
    const Cache& cache() const { return cache_; }

private:
    struct Look;
    void apply(const Look& look);
    void showCachedPlace();
    void enableRegionChoice();
    void startLookup(int zoom);

    MainMenu& window_;
    QTimer& timer_;
    Cache& cache_;
    Hooks hooks_;
    int retries_ = 0;
    WindowTasks lookups_;
};

}  // namespace qvUI
