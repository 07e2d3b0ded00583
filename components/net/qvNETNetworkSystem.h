#pragma once
// qvNET::NetworkSystem: what the network-change notifiers ask of the operating system, behind
// one narrow interface. NetworkSystem::system() is the Linux layer
// (qvNETNetworkSystem_linux.cpp); tests hand the notifiers a fake.
//
// On Linux:
//   change source   one rtnetlink socket subscribed to links, IPv4 addresses and IPv4 routes
//   networks        one result per interface other than loopback, in index order: an
//                   Interface record (adapter name = interface name) and a Connectivity
//                   record whose Internet is "yes" when the interface is up and running, has
//                   a global IPv4 address and the default route goes through it
//   adapters        every interface other than loopback; tun and tap devices (ethtool driver
//                   "tun") carry the tunnel adapter's description, so the tunnel rule
//                   excludes them
//   address table   the IPv4 addresses of getifaddrs, in its order; the first row of an
//                   interface is the primary one; a row of an interface that is not running
//                   carries kAddressDisconnected
//
// Threads: any method may be called from any thread; a ChangeWatch is used by one thread.
#include <chrono>
#include <memory>
#include <vector>

#include "qvNETNetworkChangeRules.h"
#include "qvNETStopEvent.h"

namespace qvNET {

// A running subscription to network changes; changes that happen while it exists are not lost.
class ChangeWatch {
public:
    enum class Wake { Stop, Change, Failed };
    virtual ~ChangeWatch() = default;
    // Blocks until the stop event is set (Stop) or something changed (Change); Failed when
    // the watch broke (error() tells why) and must be made anew. On Change and when `changes`
    // is given, it receives one change report (flags kResultIsChanged) per changed interface,
    // with that interface's current records (no records when it is gone).
    virtual Wake wait(const StopEvent& stop, std::vector<NetworkResult>* changes) = 0;
    virtual int error() const = 0;
};

class NetworkSystem {
public:
    virtual ~NetworkSystem() = default;

    // Starts watching; null on failure with the reason in `error` (an errno value on Linux).
    virtual std::unique_ptr<ChangeWatch> watchChanges(int& error) = 0;
    // The networks as the location-awareness rules read them; false with `error` on failure.
    virtual bool networks(std::vector<NetworkResult>& results, int& error) = 0;
    // The adapter list for the adapter cache; false on failure (the cache then stays as it was).
    virtual bool adapters(std::vector<AdapterInfo>& adapters) = 0;
    // The IPv4 address table; false with `error` on failure.
    virtual bool addressTable(std::vector<AddressRow>& table, int& error) = 0;

    // Facts of the operating system the rules depend on (see qvAI::AppInfo).
    virtual int windowsVersion() const = 0;
    virtual bool isRS5OrLater() const = 0;
    virtual bool isWindowsXP() const = 0;

    // The pause before a watch that could not be made, or broke, is tried again: long enough
    // not to spin, short enough to notice a network that comes back. The notifiers wait it on
    // their stop event, so it never delays a stop.
    virtual std::chrono::milliseconds retryPause() const { return std::chrono::milliseconds(1000); }

    static std::shared_ptr<NetworkSystem> system();
};

}  // namespace qvNET
