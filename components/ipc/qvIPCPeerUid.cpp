#include "qvIPCPeerUid.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSNameService.h"
#include "qvSYSReadWrite.h"

namespace qvIPC {
namespace {

// The kernel's TCP state numbering.
constexpr int kTcpEstablishedState = 1;
constexpr int kTcpSynReceivedState = 3;
constexpr int kTcpListenState = 10;

// An address in IPv6 form (IPv4 as ::ffff:a.b.c.d) with its port, so IPv4 sockets and
// IPv4-mapped sockets of dual-stack listeners compare alike.
struct Endpoint {
    std::array<uint8_t, 16> address{};
    uint16_t port = 0;  // host order

    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }

    bool isWildcard() const {
        static const std::array<uint8_t, 16> kAny{};
        static const std::array<uint8_t, 16> kMappedAny{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
        return address == kAny || address == kMappedAny;
    }

    std::string text() const {
        char buffer[INET6_ADDRSTRLEN] = {};
        const bool mapped = std::equal(address.begin(), address.begin() + 10, std::array<uint8_t, 10>{}.begin()) &&
                            address[10] == 0xff && address[11] == 0xff;
        if (mapped) {
            ::inet_ntop(AF_INET, address.data() + 12, buffer, sizeof buffer);
            return std::string(buffer) + ":" + std::to_string(port);
        }
        ::inet_ntop(AF_INET6, address.data(), buffer, sizeof buffer);
        return "[" + std::string(buffer) + "]:" + std::to_string(port);
    }
};

Endpoint fromIPv4(const void* networkOrderAddress, uint16_t port) {
    Endpoint endpoint;
    endpoint.address[10] = 0xff;
    endpoint.address[11] = 0xff;
    std::memcpy(endpoint.address.data() + 12, networkOrderAddress, 4);
    endpoint.port = port;
    return endpoint;
}

Endpoint fromIPv6(const void* networkOrderAddress, uint16_t port) {
    Endpoint endpoint;
    std::memcpy(endpoint.address.data(), networkOrderAddress, 16);
    endpoint.port = port;
    return endpoint;
}

// One row of the kernel's TCP socket table.
struct SocketRow {
    Endpoint local;
    Endpoint remote;
    int state = 0;
    uid_t uid = 0;
    unsigned long inode = 0;  // 0: no process holds the socket (not accepted yet)
};

bool endpointOf(int socket, bool peer, Endpoint& endpoint, std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? ::getpeername(socket, address, &length) : ::getsockname(socket, address, &length)) != 0) {
        error = std::string(peer ? "getpeername" : "getsockname") + ": " + std::strerror(errno);
        return false;
    }
    if (storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        endpoint = fromIPv4(&in->sin_addr, ntohs(in->sin_port));
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        endpoint = fromIPv6(&in6->sin6_addr, ntohs(in6->sin6_port));
        return true;
    }
    error = "not an IP socket";
    return false;
}

// Finds the owner of the peer socket in a table: the peer socket itself when a process holds
// it, else the listener on the peer's port (exact address before the wildcard address).
PeerUid resolve(const std::vector<SocketRow>& rows, const Endpoint& local, const Endpoint& remote) {
    PeerUid result;
    const SocketRow* peer = nullptr;
    for (const SocketRow& row : rows) {
        if (row.state != kTcpListenState && row.local == remote && row.remote == local) {
            peer = &row;
            break;
        }
    }
    if (peer == nullptr) {
        result.error = "no socket of this machine is the peer of " + local.text() + " -> " + remote.text();
        return result;
    }
    if (peer->inode != 0) {
        result.uid = peer->uid;
        return result;
    }
    // Several listeners on one address and port exist only with SO_REUSEPORT, which the
    // kernel grants to sockets of one user; differing owners would mean a table we misread.
    struct Candidate {
        std::optional<uid_t> uid;
        bool ambiguous = false;
    } exact, wildcard;
    for (const SocketRow& row : rows) {
        if (row.state != kTcpListenState || row.local.port != remote.port) continue;
        Candidate* candidate = row.local == remote ? &exact : (row.local.isWildcard() ? &wildcard : nullptr);
        if (candidate == nullptr) continue;
        if (candidate->uid && *candidate->uid != row.uid) candidate->ambiguous = true;
        candidate->uid = row.uid;
    }
    const Candidate& chosen = exact.uid ? exact : wildcard;
    if (chosen.ambiguous) {
        result.error = "listeners of several users share port " + std::to_string(remote.port);
    } else if (chosen.uid) {
        result.uid = chosen.uid;
    } else {
        result.error = "the peer " + remote.text() + " is not accepted yet and no listener holds its port";
    }
    return result;
}

// --- sock_diag ---------------------------------------------------------------------------

// A TCP request of sock_diag: a dump of a family's table, or (without NLM_F_DUMP) the one
// socket whose ends the request's id names.
struct SockDiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// A new sock_diag socket (none, with the error).
qvSYS::FileDescriptor newSockDiag(std::string& error) {
    qvSYS::FileDescriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.valid()) {
        error = std::string("sock_diag socket: ") + std::strerror(errno);
        return fd;
    }
    timeval timeout{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool sendOn(const qvSYS::FileDescriptor& fd, const SockDiagRequest& message, std::string& error) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        error = std::string("sock_diag request: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// A new sock_diag socket that has sent the request, or none.
qvSYS::FileDescriptor sendSockDiag(const SockDiagRequest& message, std::string& error) {
    qvSYS::FileDescriptor fd = newSockDiag(error);
    if (fd.valid() && !sendOn(fd, message, error)) fd.reset();
    return fd;
}

// This thread's socket for single look-ups, kept from one to the next (the message server's io
// thread looks one up for every connection it takes). The kernel answers such a request before
// sendto returns, so each reply is read whole before the next request; the socket is dropped
// on any failure, so no reply can be left over for the next.
qvSYS::FileDescriptor& lookUpSocket() {
    thread_local qvSYS::FileDescriptor socket;
    return socket;
}

SockDiagRequest tcpRequest(int family, uint16_t flags) {
    SockDiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = flags;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

SocketRow rowOf(const inet_diag_msg& diag) {
    SocketRow row;
    const uint16_t sport = ntohs(diag.id.idiag_sport);
    const uint16_t dport = ntohs(diag.id.idiag_dport);
    if (diag.idiag_family == AF_INET) {
        row.local = fromIPv4(diag.id.idiag_src, sport);
        row.remote = fromIPv4(diag.id.idiag_dst, dport);
    } else {
        row.local = fromIPv6(diag.id.idiag_src, sport);
        row.remote = fromIPv6(diag.id.idiag_dst, dport);
    }
    row.state = diag.idiag_state;
    row.uid = diag.idiag_uid;
    row.inode = diag.idiag_inode;
    return row;
}

// The one socket with these ends, looked up by the kernel in its hash of connections. A dump
// walks every bucket of that hash, which all network namespaces share: about 2 ms per family
// on a machine with a large table, paid at every accept. False when the kernel has no such
// socket (or cannot look one up).
bool findSockDiag(const Endpoint& local, const Endpoint& remote, SocketRow& row, std::string& error,
                  bool* notFound = nullptr) {
    const bool mapped = local.address[10] == 0xff && local.address[11] == 0xff &&
                        std::all_of(local.address.begin(), local.address.begin() + 10, [](uint8_t b) { return b == 0; });
    SockDiagRequest message = tcpRequest(mapped ? AF_INET : AF_INET6, NLM_F_REQUEST);
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    const size_t offset = mapped ? 12 : 0;
    std::memcpy(message.request.id.idiag_src, local.address.data() + offset, 16 - offset);
    std::memcpy(message.request.id.idiag_dst, remote.address.data() + offset, 16 - offset);
    qvSYS::FileDescriptor& netlink = lookUpSocket();
    if (!netlink.valid()) netlink = newSockDiag(error);
    if (!netlink.valid()) return false;
    if (!sendOn(netlink, message, error)) {
        netlink.reset();
        return false;
    }
    alignas(nlmsghdr) char buffer[4096];
    const ssize_t received = qvSYS::retryInterrupted([&] { return ::recv(netlink.get(), buffer, sizeof buffer, 0); });
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (received <= 0 || !NLMSG_OK(header, static_cast<int>(received))) {
        error = std::string("sock_diag reply: ") + (received < 0 ? std::strerror(errno) : "empty");
        netlink.reset();
        return false;
    }
    if (header->nlmsg_type == NLMSG_ERROR) {
        const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        if (notFound != nullptr) *notFound = code == ENOENT;
        error = std::string("sock_diag: ") + std::strerror(code);
        return false;
    }
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        error = "sock_diag reply too short";
        netlink.reset();
        return false;
    }
    row = rowOf(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header)));
    return true;
}

bool dumpSockDiag(int family, std::vector<SocketRow>& rows, std::string& error) {
    const qvSYS::FileDescriptor netlink = sendSockDiag(tcpRequest(family, NLM_F_REQUEST | NLM_F_DUMP), error);
    if (!netlink.valid()) return false;

    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received =
            qvSYS::retryInterrupted([&] { return ::recv(netlink.get(), buffer, sizeof buffer, 0); });
        if (received < 0) {
            error = std::string("sock_diag reply: ") + std::strerror(errno);
            return false;
        }
        if (received == 0) {
            error = "sock_diag reply ended early";
            return false;
        }
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                error = std::string("sock_diag: ") + std::strerror(-failure->error);
                return false;
            }
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            rows.push_back(rowOf(*static_cast<const inet_diag_msg*>(NLMSG_DATA(header))));
        }
    }
}

// --- /proc/net/tcp ---------------------------------------------------------------------

// The kernel prints each 32-bit word of an address as the hexadecimal number that its
// network-order bytes make in host order ("0100007F" is 127.0.0.1 on little-endian machines),
// and the port as a plain hexadecimal number.
bool parseProcEndpoint(const std::string& text, Endpoint& endpoint) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) return false;
    std::array<uint8_t, 16> bytes{};
    for (size_t word = 0; word < colon / 8; ++word) {
        const std::string digits = text.substr(word * 8, 8);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        const uint32_t value = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        std::memcpy(bytes.data() + word * 4, &value, 4);
    }
    const std::string portDigits = text.substr(colon + 1);
    if (portDigits.empty() || portDigits.size() > 4 ||
        portDigits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    const auto port = static_cast<uint16_t>(std::stoul(portDigits, nullptr, 16));
    endpoint = colon == 8 ? fromIPv4(bytes.data(), port) : fromIPv6(bytes.data(), port);
    return true;
}

//   sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid  timeout inode ...
//   0: 0100007F:C35A 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12345 ...
bool readProcTable(const std::string& path, std::vector<SocketRow>& rows, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    std::string line;
    std::getline(file, line);  // column titles
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
            continue;
        }
        SocketRow row;
        if (!parseProcEndpoint(local, row.local) || !parseProcEndpoint(remote, row.remote)) continue;
        try {
            row.state = static_cast<int>(std::stoul(state, nullptr, 16));
            row.uid = static_cast<uid_t>(std::stoul(uid));
            row.inode = std::stoul(inode);
        } catch (const std::exception&) {
            continue;
        }
        rows.push_back(row);
    }
    return true;
}

PeerUid lookUp(int socket, const std::function<bool(std::vector<SocketRow>&, std::string&)>& readTable) {
    PeerUid result;
    Endpoint local;
    Endpoint remote;
    if (!endpointOf(socket, false, local, result.error) || !endpointOf(socket, true, remote, result.error)) {
        return result;
    }
    std::vector<SocketRow> rows;
    if (!readTable(rows, result.error)) return result;
    return resolve(rows, local, remote);
}

}  // namespace

namespace detail {

PeerUid peerUidFromSockDiag(int connectedSocket) {
    // The peer socket alone. The whole table only when no process holds it yet (it waits in a
    // listener's queue: that listener's owner answers) or the kernel could not look it up; a
    // peer that has closed its end, or whose socket is gone, is never worth a table.
    PeerUid result;
    Endpoint local;
    Endpoint remote;
    if (!endpointOf(connectedSocket, false, local, result.error) || !endpointOf(connectedSocket, true, remote, result.error)) {
        result.peerGone = true;  // getpeername fails once the peer reset the connection
        return result;
    }
    SocketRow peer;
    bool notFound = false;
    if (findSockDiag(remote, local, peer, result.error, &notFound)) {
        if (peer.state != kTcpListenState && peer.local == remote && peer.remote == local) {
            if (peer.inode != 0) {
                result.uid = peer.uid;
                return result;
            }
            if (peer.state != kTcpEstablishedState && peer.state != kTcpSynReceivedState) {
                result.error = "the peer " + remote.text() + " has closed its connection";
                result.peerGone = true;
                return result;
            }
        }
    } else if (notFound) {
        result.error = "the peer " + remote.text() + " is gone";
        result.peerGone = true;
        return result;
    }
    result = lookUp(connectedSocket, [](std::vector<SocketRow>& rows, std::string& error) {
        return dumpSockDiag(AF_INET, rows, error) && dumpSockDiag(AF_INET6, rows, error);
    });
    return result;
}

PeerUid peerUidFromProcNet(int connectedSocket, const std::string& procNetFolder) {
    return lookUp(connectedSocket, [&procNetFolder](std::vector<SocketRow>& rows, std::string& error) {
        if (!readProcTable(procNetFolder + "/tcp", rows, error)) return false;
        std::string ignored;  // a kernel without IPv6 has no tcp6 table
        readProcTable(procNetFolder + "/tcp6", rows, ignored);
        return true;
    });
}

}  // namespace detail

PeerUid peerUid(int connectedSocket) {
    PeerUid result = detail::peerUidFromSockDiag(connectedSocket);
    if (result || result.peerGone) return result;
    QV_LOG_DEBUG(kLog, "peerUid: sock_diag gave no owner (" << result.error << "), reading /proc/net/tcp");
    PeerUid fallback = detail::peerUidFromProcNet(connectedSocket);
    if (!fallback) fallback.error = result.error + "; " + fallback.error;
    return fallback;
}

std::optional<uid_t> uidOfUser(const std::string& nameOrNumber, std::string* failure) {
    if (failure != nullptr) failure->clear();
    if (nameOrNumber.empty()) return std::nullopt;
    if (nameOrNumber.find_first_not_of("0123456789") == std::string::npos) {
        if (nameOrNumber.size() > 10) return std::nullopt;
        const unsigned long long number = std::stoull(nameOrNumber);
        if (number > 0xfffffffeULL) return std::nullopt;
        return static_cast<uid_t>(number);
    }
    const qvSYS::UserAnswer user = qvSYS::userByName(nameOrNumber);
    if (!user.found()) {
        if (failure != nullptr && !user.none()) *failure = user.failure();
        return std::nullopt;
    }
    return user->uid;
}

}  // namespace qvIPC
