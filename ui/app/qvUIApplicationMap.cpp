// The application's side of the map: its looks, updateMap and the retry timer, carried out by
// qvUI::MapLocation (qvUIMapLocation.h) with the application's parts as its hooks.
#include "qvUIApplicationImpl.h"

namespace qvUI {

MapLocation::Hooks Application::Impl::mapHooks() {
    MapLocation::Hooks hooks;
    hooks.apiToken = [this] { return account.apiToken(); };
    hooks.enableTrayRegionMenu = [this] {
        if (QMenu* regionMenu = menu.regionMenu()) regionMenu->setEnabled(true);
    };
    hooks.repaintMenus = [this] {
        if (QMenu* trayMenu = menu.menu()) trayMenu->update();
        mainMenu.menu.update();
    };
    hooks.invalidSession = [this](const QString& message) { emit invalidAPISession(message); };
    hooks.regionChoiceDone = [this] { regions.setBusy(false); };
    hooks.optimizedRegionCode = &RegionController::optimizedRegionCode;
    return hooks;
}

void Application::Impl::showNotSecureMapLook() { mapLocation.showNotSecureLook(); }

void Application::Impl::showSecureMapLook() { mapLocation.showSecureLook(); }

void Application::Impl::showNeutralMapLook() { mapLocation.showNeutralLook(); }

void Application::Impl::showConnectionStateLook() {
    if (connections.isConnected()) {
        showSecureMapLook();
    } else if (connections.isConnecting() || connections.isReconnecting()) {
        showNeutralMapLook();
    } else if (connections.isDown()) {
        updateMap(MapLocation::kNotSecureZoom);
    } else {
        showNotSecureMapLook();  // on its way down (Disconnecting, Cancelling): no lookup through the tunnel
    }
}

void Application::Impl::updateMap(int zoom) { mapLocation.update(zoom); }

void Application::Impl::updateMapHelper(qvACC::GeoRequest& request, int zoom) { mapLocation.onLookup(request, zoom); }

void Application::Impl::mapRefresh() { mapLocation.refresh(); }

}  // namespace qvUI
