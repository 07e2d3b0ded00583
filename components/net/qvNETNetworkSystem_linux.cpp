// The notifiers' view of a Linux machine: rtnetlink for change events; getifaddrs, /proc and
// interface ioctls (hardware type, ethtool driver) for the state read after each change.
// Everything is asked through sockets and /proc/net (that is /proc/self/net), so it describes
// the caller's own network namespace (sysfs would describe the one it was mounted in).
//
// /proc/net/route (the main IPv4 table of this network namespace), one route a line after a
// header line, fields separated by white space, numbers in hex as the kernel stores them:
//   Iface  Destination  Gateway  Flags  RefCnt  Use  Metric  Mask  MTU  Window  IRTT
// A default route has Destination 00000000 and Mask 00000000; Flags bit 0x1 means "up".
#include "qvNETNetworkSystem.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "qvAIAppInfo.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvNET {
namespace {

// Large enough for a burst of link, address and route messages; an overflow is still safe
// (ENOBUFS is read as "everything may have changed").
constexpr size_t kReceiveBuffer = 64 * 1024;
constexpr int kNoStopEventSlice = 100;  // ms: poll slice when the stop event has no descriptor

struct InterfaceState {
    unsigned index = 0;
    unsigned flags = 0;
    bool globalIPv4 = false;
};

// Asks the kernel about one interface of this network namespace (sysfs would show the
// namespace it was mounted in, which need not be ours).
class InterfaceQuery {
public:
    InterfaceQuery() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

    // The ARPHRD_* hardware type; 0 when unknown.
    int hardwareType(const std::string& name) const {
        ifreq request = requestFor(name);
        if (!fd_.valid() || ::ioctl(fd_.get(), SIOCGIFHWADDR, &request) != 0) return 0;
        return request.ifr_hwaddr.sa_family;
    }

    // The driver and bus names ethtool reports: "tun" with bus "tun" or "tap" for tunnel
    // devices; empty when the interface has no driver information.
    std::pair<std::string, std::string> driver(const std::string& name) const {
        ethtool_drvinfo info{};
        info.cmd = ETHTOOL_GDRVINFO;
        ifreq request = requestFor(name);
        request.ifr_data = reinterpret_cast<char*>(&info);
        if (!fd_.valid() || ::ioctl(fd_.get(), SIOCETHTOOL, &request) != 0) return {};
        info.driver[sizeof info.driver - 1] = '\0';
        info.bus_info[sizeof info.bus_info - 1] = '\0';
        return {info.driver, info.bus_info};
    }

private:
    static ifreq requestFor(const std::string& name) {
        ifreq request{};
        std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        return request;
    }
    qvSYS::FileDescriptor fd_;
};

bool isGlobalIPv4(uint32_t networkOrder) {
    const uint32_t address = ntohl(networkOrder);
    if ((address >> 24) == 127) return false;          // loopback
    if ((address >> 16) == 0xA9FE) return false;       // 169.254/16, link-local
    return address != 0;
}

// Alias labels ("eth0:1") belong to their interface.
std::string baseName(const char* label) {
    const std::string name(label);
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

// Every interface by name, from one getifaddrs snapshot (it lists each link at least once).
std::map<std::string, InterfaceState> interfaceStates(const ifaddrs* list) {
    std::map<std::string, InterfaceState> states;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        InterfaceState& state = states[baseName(entry->ifa_name)];
        state.flags = entry->ifa_flags;  // the link's flags, on every entry of the interface
        if (entry->ifa_addr == nullptr) continue;  // a link without hardware address (tun)
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            state.index = static_cast<unsigned>(reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr)->sll_ifindex);
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            if (isGlobalIPv4(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr)) {
                state.globalIPv4 = true;
            }
        }
    }
    for (auto& [name, state] : states) {
        if (state.index == 0) state.index = ::if_nametoindex(name.c_str());
    }
    return states;
}

std::set<std::string> interfacesWithDefaultRoute() {
    std::set<std::string> names;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (flagBits & 0x1)) names.insert(name);
    }
    return names;
}

std::string adapterDescription(const InterfaceQuery& query, const std::string& name) {
    const auto [driver, bus] = query.driver(name);
    if (driver == "tun") return std::string(kTunnelAdapterDescription) + " (Linux " + bus + " device)";
    return "Linux network interface (" + (driver.empty() ? std::string("virtual") : driver) + ")";
}

// The interface speed is left at 0: only Windows XP's rule reads it.
NetworkResult networkOf(const InterfaceQuery& query, const std::string& name, const InterfaceState& state,
                        bool defaultRoute) {
    NlaRecord interfaceRecord;
    interfaceRecord.type = static_cast<int>(NlaRecordType::Interface);
    interfaceRecord.interfaceType = query.hardwareType(name);
    interfaceRecord.adapterName = name;

    NlaRecord connectivity;
    connectivity.type = static_cast<int>(NlaRecordType::Connectivity);
    connectivity.networkType = kNetworkUnknown;
    const bool usable = (state.flags & IFF_UP) && (state.flags & IFF_RUNNING) && state.globalIPv4 && defaultRoute;
    connectivity.internet = usable ? kInternetYes : kInternetNo;

    NetworkResult result;
    result.hasBlob = true;
    result.records = {interfaceRecord, connectivity};
    return result;
}

// One snapshot of every interface other than loopback, keyed by index.
bool snapshot(std::map<unsigned, std::pair<std::string, NetworkResult>>& networks, int& error) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        error = errno;
        return false;
    }
    const auto states = interfaceStates(list);
    ::freeifaddrs(list);
    const auto routed = interfacesWithDefaultRoute();
    const InterfaceQuery query;
    for (const auto& [name, state] : states) {
        if (state.flags & IFF_LOOPBACK) continue;
        networks[state.index] = {name, networkOf(query, name, state, routed.count(name) > 0)};
    }
    return true;
}

class NetlinkWatch : public ChangeWatch {
public:
    explicit NetlinkWatch(qvSYS::FileDescriptor socket) : socket_(std::move(socket)) {}

    Wake wait(const StopEvent& stop, std::vector<NetworkResult>* changes) override {
        for (;;) {
            pollfd entries[2] = {{stop.fd(), POLLIN, 0}, {socket_.get(), POLLIN, 0}};
            const int ready =
                qvSYS::retryInterrupted([&] { return ::poll(entries, 2, stop.fd() < 0 ? kNoStopEventSlice : -1); });
            if (ready < 0) {
                error_ = errno;
                return Wake::Failed;
            }
            if (stop.isSet()) return Wake::Stop;
            if (ready == 0) continue;
            if (entries[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                error_ = EIO;
                return Wake::Failed;
            }
            std::vector<int> indexes;
            bool everything = false;
            if (!drain(indexes, everything)) return Wake::Failed;
            if (indexes.empty() && !everything) continue;  // only messages of no interest
            if (changes != nullptr) report(indexes, everything, *changes);
            return Wake::Change;
        }
    }

    int error() const override { return error_; }

private:
    // Reads every pending message; collects the interfaces they concern, in order of arrival.
    bool drain(std::vector<int>& indexes, bool& everything) {
        std::vector<char> buffer(kReceiveBuffer);
        for (;;) {
            const ssize_t length = qvSYS::retryInterrupted(
                [&] { return ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT); });
            if (length < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (errno == ENOBUFS) {  // the kernel dropped messages: assume everything changed
                    everything = true;
                    continue;
                }
                error_ = errno;
                return false;
            }
            int remaining = static_cast<int>(length);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining)) {
                const int index = interfaceOf(header);
                if (index > 0) indexes.push_back(index);
            }
        }
    }

    static int interfaceOf(nlmsghdr* header) {
        switch (header->nlmsg_type) {
            case RTM_NEWLINK:
            case RTM_DELLINK:
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return 0;
                return static_cast<ifinfomsg*>(NLMSG_DATA(header))->ifi_index;
            case RTM_NEWADDR:
            case RTM_DELADDR:
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return 0;
                return static_cast<int>(static_cast<ifaddrmsg*>(NLMSG_DATA(header))->ifa_index);
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return 0;
                auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
                int length = static_cast<int>(RTM_PAYLOAD(header));
                for (rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
                     attribute = RTA_NEXT(attribute, length)) {
                    if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
                        return *static_cast<int*>(RTA_DATA(attribute));
                    }
                }
                return 0;
            }
            default: return 0;
        }
    }

    void report(const std::vector<int>& indexes, bool everything, std::vector<NetworkResult>& changes) {
        std::map<unsigned, std::pair<std::string, NetworkResult>> networks;
        int ignored = 0;
        snapshot(networks, ignored);
        std::set<int> seen;
        auto add = [&](unsigned index) {
            NetworkResult change;
            const auto found = networks.find(index);
            if (found != networks.end()) change = found->second.second;
            change.outputFlags = kResultIsChanged;
            changes.push_back(change);
        };
        for (const int index : indexes) {
            if (seen.insert(index).second) add(static_cast<unsigned>(index));
        }
        if (everything) {
            for (const auto& entry : networks) {
                if (seen.insert(static_cast<int>(entry.first)).second) add(entry.first);
            }
            if (networks.empty()) add(0);
        }
    }

    qvSYS::FileDescriptor socket_;
    int error_ = 0;
};

class LinuxNetworkSystem : public NetworkSystem {
public:
    std::unique_ptr<ChangeWatch> watchChanges(int& error) override {
        qvSYS::FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
        if (!fd.valid()) {
            error = errno;
            return nullptr;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<NetlinkWatch>(std::move(fd));
    }

    bool networks(std::vector<NetworkResult>& results, int& error) override {
        std::map<unsigned, std::pair<std::string, NetworkResult>> byIndex;
        if (!snapshot(byIndex, error)) return false;
        for (auto& entry : byIndex) results.push_back(std::move(entry.second.second));
        return true;
    }

    bool adapters(std::vector<AdapterInfo>& adapters) override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return false;
        const auto states = interfaceStates(list);
        ::freeifaddrs(list);
        std::map<unsigned, AdapterInfo> byIndex;
        const InterfaceQuery query;
        for (const auto& [name, state] : states) {
            if (state.flags & IFF_LOOPBACK) continue;
            AdapterInfo adapter;
            adapter.comboIndex = state.index;
            adapter.index = state.index;
            adapter.name = name;
            adapter.description = adapterDescription(query, name);
            byIndex[state.index] = adapter;
        }
        for (auto& entry : byIndex) adapters.push_back(std::move(entry.second));
        return true;
    }

    bool addressTable(std::vector<AddressRow>& table, int& error) override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            error = errno;
            return false;
        }
        const auto states = interfaceStates(list);
        std::set<uint32_t> withPrimary;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
            const auto state = states.find(baseName(entry->ifa_name));
            if (state == states.end()) continue;
            AddressRow row;
            row.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
            row.index = state->second.index;
            if (entry->ifa_netmask != nullptr) {
                row.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
            }
            if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr != nullptr) {
                row.broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr;
            }
            row.reassemblySize = 65535;
            if (withPrimary.insert(row.index).second) row.type |= kAddressPrimary;
            if (!(entry->ifa_flags & IFF_RUNNING)) row.type |= kAddressDisconnected;
            table.push_back(row);
        }
        ::freeifaddrs(list);
        return true;
    }

    int windowsVersion() const override {
        const qvAI::AppInfo* info = qvAI::AppInfo::instance();
        return info != nullptr ? info->windowsVersion() : 0;
    }
    bool isRS5OrLater() const override {
        const qvAI::AppInfo* info = qvAI::AppInfo::instance();
        return info != nullptr && info->isRS5OrLater();
    }
    bool isWindowsXP() const override { return false; }
};

}  // namespace

std::shared_ptr<NetworkSystem> NetworkSystem::system() {
    static const std::shared_ptr<NetworkSystem> instance = std::make_shared<LinuxNetworkSystem>();
    return instance;
}

}  // namespace qvNET
