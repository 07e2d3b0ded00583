#pragma once
// Who is on the other end of a local TCP connection, as the kernel's socket tables say.
//
// Both programs talk over loopback TCP, which every local user can reach. Before the client
// hands the service anything, and before a server believes what a peer sends, it asks the
// kernel which user owns the peer's socket. Identity comes from the kernel, never from what a
// peer says about itself.
//
// The lookup first asks sock_diag for the peer socket alone (the socket whose local end is our
// remote end and whose remote end is our local end): one hash lookup in the kernel, where a
// dump of the table walks every bucket of a hash all namespaces share (milliseconds at each
// accept). Only when that socket has not been accepted yet (it still sits in a listener's queue
// and belongs to no process), or that lookup fails, it reads the whole table, for the peer
// socket and else for the listener on the peer's port, whose owner is the process that will
// accept it. A peer that has already closed its end, or whose socket is gone, ends the lookup
// at once (peerGone): nobody is left to serve, and a table read for each such connection would
// let any local user keep a server busy. The table comes from sock_diag over netlink; where
// that is unavailable, from /proc/net/tcp and /proc/net/tcp6. IPv4 connections to a dual-stack (IPv6) listener are found
// through their IPv4-mapped addresses.
//
// Thread-safe: each thread keeps one netlink socket for its single look-ups (the message server's
// io thread looks one up for every connection it takes; a socket made and closed each time was
// a fifth of what a refused connection cost it), dropped after any failure; a table read opens
// and closes its own.
#include <sys/types.h>

#include <optional>
#include <string>

namespace qvIPC {

// The outcome of one lookup: the peer's uid, or why it is unknown.
struct PeerUid {
    std::optional<uid_t> uid;
    std::string error;  // set when uid is empty
    bool peerGone = false;  // the peer closed or reset its end before the lookup

    explicit operator bool() const { return uid.has_value(); }
};

// The uid of the process that owns the other end of a connected TCP socket on this machine
// (in this network namespace). Never throws.
PeerUid peerUid(int connectedSocket);

// The uid of a user given by name, or as a decimal number; empty when there is no such user or
// the name service could not be asked (then *failure, when given, says why; else it is left
// empty).
std::optional<uid_t> uidOfUser(const std::string& nameOrNumber, std::string* failure = nullptr);

namespace detail {
// The two sources behind peerUid, apart, so that tests can check each against real sockets.
PeerUid peerUidFromSockDiag(int connectedSocket);
PeerUid peerUidFromProcNet(int connectedSocket, const std::string& procNetFolder = "/proc/net");
}  // namespace detail

}  // namespace qvIPC
