#pragma once
// The one routing query the client makes: through which interface is a destination reached?
// The connection controller asks for 0.0.0.0 and hands the answer to the interface-change
// notifier, so it watches the interface of the machine's default route.
//
// On Linux the answer comes from rtnetlink (qvNETRoute_linux.cpp):
//   - 0.0.0.0 is the interface of the lowest-metric default route (0.0.0.0/0) of the main
//     table. It is deliberately not a longest-prefix lookup: once OpenVPN runs, its
//     0.0.0.0/1 and 128.0.0.0/1 routes would answer the tunnel, and the notifier must keep
//     watching the physical interface under it.
//   - any other destination is the kernel's own route lookup (RTM_GETROUTE for the address).
// No state; callable from any thread. Each call opens and closes its own netlink socket.
#include "qvNETIPAddress.h"
#include "qvNETInterface.h"

namespace qvNET {

class RouteInfo {
public:
    RouteInfo() = default;
    explicit RouteInfo(const Interface& interface) : interface_(interface) {}
    const Interface& interface() const { return interface_; }

private:
    Interface interface_;
};

// The interface towards the destination. On failure the WARN "GetBestInterfaceEx had error "
// with the error number goes to the "net" logger, and the interface has an empty name.
RouteInfo route(const IPAddress& destination);

}  // namespace qvNET
