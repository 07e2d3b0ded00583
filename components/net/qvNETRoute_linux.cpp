// rtnetlink stand-in for the best-interface query of qvNETRoute.h.
//
// Two requests of the NETLINK_ROUTE protocol are used (see rtnetlink(7)):
//   RTM_GETROUTE + NLM_F_DUMP, AF_INET    -> every IPv4 route, one RTM_NEWROUTE each, then
//                                            NLMSG_DONE; we keep the main table's unicast
//                                            routes of prefix length 0 and take the lowest
//                                            RTA_PRIORITY (absent means 0).
//   RTM_GETROUTE, rtm_dst_len 32, RTA_DST -> the kernel's route for that address: one
//                                            RTM_NEWROUTE, or NLMSG_ERROR with -errno.
// The interface is RTA_OIF, or the first next hop of RTA_MULTIPATH. Replies are accepted only
// from the kernel (sender port 0) and for our sequence number.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qvCORLog.h"
#include "qvNETRoute.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvNET {
namespace {

constexpr size_t kReceiveBufferSize = 64 * 1024;  // a full page of dump messages and more
constexpr int kReplyTimeoutSeconds = 2;           // the kernel answers at once; never hang a caller
constexpr uint32_t kSequence = 1;

struct RouteRequest {
    nlmsghdr header;
    rtmsg message;
    char attributes[RTA_SPACE(sizeof(uint32_t))];
};

struct Candidate {
    bool found = false;
    uint32_t priority = std::numeric_limits<uint32_t>::max();
    int interfaceIndex = 0;
};

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (!fd_.valid()) return;
        timeval timeout{kReplyTimeoutSeconds, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    bool valid() const { return fd_.valid(); }

    bool send(const nlmsghdr& request) {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return ::sendto(fd_.get(), &request, request.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
               static_cast<ssize_t>(request.nlmsg_len);
    }

    // One datagram from the kernel; its length, or -1 with errno set.
    ssize_t receive(std::vector<char>& buffer) {
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t length = qvSYS::retryInterrupted([&] {
                return ::recvfrom(fd_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                                  &senderLength);
            });
            if (length >= 0 && sender.nl_pid != 0) continue;  // not from the kernel
            return length;
        }
    }

private:
    qvSYS::FileDescriptor fd_;
};

// The interface of one RTM_NEWROUTE message, and its priority; false when it has none.
bool routeInterface(const nlmsghdr* header, int& interfaceIndex, uint32_t& priority) {
    const rtmsg* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    int length = static_cast<int>(RTM_PAYLOAD(header));
    interfaceIndex = 0;
    priority = 0;
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const size_t payload = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == RTA_OIF && payload >= sizeof(int)) {
            std::memcpy(&interfaceIndex, RTA_DATA(attribute), sizeof(int));
        } else if (attribute->rta_type == RTA_PRIORITY && payload >= sizeof(uint32_t)) {
            std::memcpy(&priority, RTA_DATA(attribute), sizeof(uint32_t));
        } else if (attribute->rta_type == RTA_MULTIPATH && payload >= sizeof(rtnexthop) && interfaceIndex == 0) {
            const rtnexthop* first = static_cast<const rtnexthop*>(RTA_DATA(attribute));
            interfaceIndex = first->rtnh_ifindex;
        }
    }
    return interfaceIndex > 0;
}

uint32_t routeTable(const nlmsghdr* header) {
    const rtmsg* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
            uint32_t table = 0;
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
            return table;
        }
    }
    return message->rtm_table;
}

bool isDefaultRoute(const nlmsghdr* header) {
    if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
    const rtmsg* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    return message->rtm_family == AF_INET && message->rtm_dst_len == 0 && message->rtm_type == RTN_UNICAST &&
           routeTable(header) == RT_TABLE_MAIN;
}

// Reads replies until the request is answered. Returns 0 with the interface, or an errno.
int exchange(NetlinkSocket& socket, const RouteRequest& request, bool dump, int& interfaceIndex) {
    if (!socket.send(request.header)) return errno != 0 ? errno : EIO;
    std::vector<char> buffer(kReceiveBufferSize);
    Candidate best;
    for (;;) {
        const ssize_t received = socket.receive(buffer);
        if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        if (received == 0) return EIO;
        int remaining = static_cast<int>(received);
        for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != kSequence) continue;
            if (header->nlmsg_type == NLMSG_ERROR) {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EIO;
                const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                return error != 0 ? error : EIO;
            }
            if (header->nlmsg_type == NLMSG_DONE) {
                if (!best.found) return ENETUNREACH;
                interfaceIndex = best.interfaceIndex;
                return 0;
            }
            if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
            int index = 0;
            uint32_t priority = 0;
            if (!dump) {
                if (!routeInterface(header, index, priority)) return ENETUNREACH;
                interfaceIndex = index;
                return 0;
            }
            if (isDefaultRoute(header) && routeInterface(header, index, priority) &&
                (!best.found || priority < best.priority)) {
                best.found = true;
                best.priority = priority;
                best.interfaceIndex = index;
            }
        }
    }
}

int findInterface(const IPv4Address& destination, int& interfaceIndex) {
    NetlinkSocket socket;
    if (!socket.valid()) return errno != 0 ? errno : EIO;

    RouteRequest request{};
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_seq = kSequence;
    request.message.rtm_family = AF_INET;
    const bool dump = destination == kIPv4AnyAddress;
    if (dump) {
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    } else {
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(uint32_t));
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.message.rtm_dst_len = 32;
        rtattr* attribute = RTM_RTA(&request.message);
        attribute->rta_type = RTA_DST;
        attribute->rta_len = RTA_LENGTH(sizeof(uint32_t));
        std::memcpy(RTA_DATA(attribute), destination.bytes().data(), sizeof(uint32_t));  // network order
    }
    return exchange(socket, request, dump, interfaceIndex);
}

}  // namespace

RouteInfo route(const IPAddress& destination) {
    int interfaceIndex = 0;
    errno = 0;
    const int error = findInterface(destination.ipv4(), interfaceIndex);
    if (error != 0) {
        QV_LOG_WARN(kLog, "GetBestInterfaceEx had error " << error);
        return RouteInfo(Interface(std::string(), IPAddress()));
    }
    return RouteInfo(Interface(std::to_string(static_cast<unsigned>(interfaceIndex)), IPAddress()));
}

}  // namespace qvNET
