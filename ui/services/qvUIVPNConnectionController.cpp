/*
 * Public face of the connection controller: every member forwards to Impl, which holds the state,
 * the service subscriptions and the GUI-thread task queue. The constructor builds Impl with a
 * back-pointer and the test parts, then subscribes to the service's events.
 */
#include "qvUIVPNConnectionController.h"

#include "qvACCRegionCountryCode.h"
#include "qvUIVPNConnectionControllerImpl.h"

namespace qvUI {

VPNConnectionController::VPNConnectionController(qvVPN::ServiceInterface* service, NotificationManager* notifications,
                                                 SystemIconViewController* trayIcon,
                                                 InAppNotifyController* inAppStrip, ReachabilityMonitor* reachability,
                                                 Parts parts)
    : QObject(nullptr),
      impl_(std::make_unique<Impl>(this, service, notifications, trayIcon, inAppStrip, reachability,
                                   std::move(parts))) {
    // Does nothing when service is null, so such a controller receives no service events.
    impl_->connectService();
}

// Closing first makes service handlers and posted work drop before impl_ and its connections are
// destroyed.
VPNConnectionController::~VPNConnectionController() { impl_->tasks.close(); }

void VPNConnectionController::setMainWindow(MainMenu* window) { impl_->window = window; }

void VPNConnectionController::setRegionNames(const RegionNames& nameOf) { impl_->regionNames = nameOf; }

void VPNConnectionController::start(const qvACC::Device& device, const qvACC::RegionCountryCode* region,
                                    bool useGivenRegion) {
    impl_->start(device, region, useGivenRegion);
}

void VPNConnectionController::stop() { impl_->stop(); }

void VPNConnectionController::cancel() { impl_->cancel(); }

void VPNConnectionController::restart() { impl_->restart(); }

void VPNConnectionController::performUpdate(const boost::filesystem::path& installerPath,
                                            const boost::filesystem::path& parameterFile) {
    impl_->performUpdate(installerPath, parameterFile);
}

// Empty when the endpoint the tunnel reported matched none of the discovered servers.
qvGEO::Region VPNConnectionController::connectedRegion() const { return impl_->connectedRegion(); }

bool VPNConnectionController::isConnected() const { return impl_->isConnected(); }

bool VPNConnectionController::isConnecting() const { return impl_->isConnecting(); }

bool VPNConnectionController::isStopping() const { return impl_->isStopping(); }

}  // namespace qvUI
