#pragma once
// qvNET::NetworkInterfaceChangeNotifier: watches one interface (in practice the one of the
// default route, see qvNET::route) and raises interfaceChanged when its IPv4 address row
// changes (address, mask, broadcast, reassembly size, type) or it disappears. Changes of
// other interfaces wake the watcher but raise nothing.
//
// The interface is named by its index in decimal ("12"); a name that is not such a number,
// or an interface with no IPv4 address at construction, leaves the notifier idle for good.
//
// Ownership and threads: held by a shared pointer (the VPN connection controller); watching
// starts in the constructor and ends with the notifier. The watcher thread raises the signal;
// releasing the notifier sets the stop event and joins the watcher, so it must not be
// destroyed from its own slot (if it is, the watcher is let go instead, and ends by itself).
//
// Logger "net".
#include <boost/signals2/signal.hpp>

#include <memory>

#include "qvNETInterface.h"
#include "qvNETNetworkSystem.h"

namespace qvNET {

class NetworkInterfaceChangeNotifier {
public:
    using Signal = boost::signals2::signal<void()>;

    explicit NetworkInterfaceChangeNotifier(const Interface& interface);
    // The same over another operating-system layer (tests hand in a fake).
    NetworkInterfaceChangeNotifier(const Interface& interface, std::shared_ptr<NetworkSystem> system);
    ~NetworkInterfaceChangeNotifier();
    NetworkInterfaceChangeNotifier(const NetworkInterfaceChangeNotifier&) = delete;
    NetworkInterfaceChangeNotifier& operator=(const NetworkInterfaceChangeNotifier&) = delete;

    Signal& interfaceChanged();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
