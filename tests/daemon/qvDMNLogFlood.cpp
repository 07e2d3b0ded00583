// qvDMNLogFlood <mode> <count> [<seconds>]: a local user flooding the service (127.0.0.1:50505),
// or a tunnel's OpenVPN, with what makes the service log; tests run it as a user of the machine
// (setpriv). Each mode does its work <count> times, or for <seconds> (300 when not given) if
// that ends first, so a flood always ends by itself; it prints how many it did. SIGTERM ends it
// too, once the step under way is over (an answer it waits for still counts).
//   connect       connects and closes, as any user can (the first time waiting for the service
//                 to close); prints "connections <n>"
//   connect:request-close  the same, sending one whole request frame (a RestoreState, as the
//                 client sends it) before it closes: a connection whose peer is gone but whose
//                 request waits unread; prints "connections <n>"
//   connect:request-shutdown  the same, but after the request it shuts its sending side
//                 (SHUT_WR) and reads until the service closes or resets the connection
//                 (kChurnCloseWait at most): one connection of its own at a time waits for the
//                 service; prints "connections <n> ended <m>" (m: those the service ended in time)
//   knock         connects and waits for the service to close the connection (it refuses a user
//                 outside the service group once it has looked up the owner and logged it), as
//                 any user can; prints "connections <n>" (those the service closed)
//   knock:<uid>:<n>  the same as root for n users of the machine in turn, uid, uid + 1, ...
//                 (each connection owned by one of them: accounts outside the service group)
//   hold:<k>      holds k connections open, and opens a new one for each the service closes
//                 (an account outside the service group keeps k connections waiting for the
//                 service all the time), as any user can; prints "connections <n>" (those the
//                 service closed)
//   hold:<k>:<uid>:<n>  the same as root, the connections owned by n users in turn from uid
//   requests      as a member: on one connection after another (a new one every
//                 kRoundsPerConnection rounds), a frame that is no document, an unknown command,
//                 and a perform-update request naming paths of some kilobytes of control bytes,
//                 whose refusal it reads (however long it takes: kAnswerWait, only a service
//                 that never answers ends the flood); prints "answering" once the first answer
//                 came, "so far <m>" after every kProgressEvery answers, and at the end "requests
//                 <n> answered <m> refused <r>", r being the requests sent on connections the
//                 service refused (closed before it answered their first: over the user's share
//                 of the connections)
//   requests:<ms> the same, a request every <ms> milliseconds at most
//   udp:<port>    sends a datagram of junk to 127.0.0.1:<port> (a tunnel's OpenVPN, which logs
//                 a line for each one from anyone but its server); prints "datagrams <n>"
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCResponder.h"
#include "qvTESTSockets.h"
#include "qvVPNPerformUpdateCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundsPerConnection = 10;
constexpr long kProgressEvery = 10;
// How long a flood waits for the service's answer: no answer within it is no answer at all.
constexpr auto kAnswerWait = std::chrono::minutes(10);
// Two such paths and the document around them fit in one frame (8192 bytes).
constexpr std::size_t kLongName = 3500;
// How long connect:request-shutdown waits for the service to end a connection: a service that
// has not screened it by then does not hold the churn up for longer.
constexpr auto kChurnCloseWait = std::chrono::seconds(10);

const uint16_t kPort = qvAPP::VPN::Application::kServicePort;

volatile std::sig_atomic_t gStopped = 0;

struct Bound {
    long count;
    Clock::time_point until;
    bool more(long done) const { return gStopped == 0 && done < count && Clock::now() < until; }
};

// What a churning connection does between its connect and its close.
enum class Churn {
    close,            // nothing
    requestClose,     // sends a request frame
    requestShutdown,  // sends a request frame, shuts its sending side, reads to the service's end
};

// Whether the service ended the connection (requestShutdown only: within kChurnCloseWait).
bool churnOnce(const qvTEST::Socket& client, Churn churn, const std::string& request) {
    if (churn == Churn::close || !client.writeAll(request)) return false;
    if (churn == Churn::requestClose) return false;
    ::shutdown(client.fd(), SHUT_WR);
    return client.waitForClose(kChurnCloseWait);
}

long connectAndClose(const Bound& bound, Churn churn) {
    const std::string request =
        qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
    long count = 0, ended = 0;
    // The first connection stays until the service closes it, so that the service has looked
    // up its owner once however slowly it runs; the rest close as their mode says.
    if (qvTEST::Socket first = qvTEST::connectLoopback(kPort); first.valid()) {
        first.waitForClose();
        ++count;
    }
    for (long tries = 1; bound.more(tries); ++tries) {
        qvTEST::Socket client = qvTEST::connectLoopback(kPort);
        if (!client.valid()) continue;
        ++count;
        if (churnOnce(client, churn, request)) ++ended;
    }
    std::cout << "connections " << count;
    if (churn == Churn::requestShutdown) std::cout << " ended " << ended;
    std::cout << std::endl;
    return count;
}

// Connections that wait for the service to close them, owned by `owners` uids in turn from
// `first` (none: this process's user).
long knock(const Bound& bound, std::optional<uid_t> first, long owners) {
    long count = 0;
    for (long tries = 0; bound.more(tries); ++tries) {
        std::optional<qvTEST::ScopedSocketOwner> as;
        if (first) as.emplace(static_cast<uid_t>(*first + tries % owners));
        qvTEST::Socket client = qvTEST::connectLoopback(kPort);
        as.reset();
        if (client.valid() && client.waitForClose(kAnswerWait)) ++count;
    }
    std::cout << "connections " << count << std::endl;
    return count;
}

// `held` connections at all times, each closed one replaced by a new one, owned by `owners`
// uids in turn from `first` (none: this process's user).
long hold(const Bound& bound, std::size_t held, std::optional<uid_t> first, long owners) {
    long closed = 0, opened = 0;
    const auto open = [&] {
        std::optional<qvTEST::ScopedSocketOwner> as;
        if (first) as.emplace(static_cast<uid_t>(*first + opened % owners));
        ++opened;
        return qvTEST::connectLoopback(kPort);
    };
    std::vector<qvTEST::Socket> sockets(held);
    std::vector<pollfd> watched(held);
    while (bound.more(closed)) {
        for (std::size_t i = 0; i < held; ++i) {
            if (!sockets[i].valid()) sockets[i] = open();
            watched[i] = {sockets[i].fd(), POLLIN, 0};
        }
        if (::poll(watched.data(), watched.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < held; ++i) {
            if (watched[i].revents == 0) continue;
            char byte;
            if (::recv(sockets[i].fd(), &byte, 1, MSG_DONTWAIT) > 0) continue;  // nothing is sent to an outsider
            sockets[i].reset();
            ++closed;
        }
    }
    std::cout << "connections " << closed << std::endl;
    return closed;
}

long requests(const Bound& bound, std::chrono::milliseconds pace) {
    // Control bytes: each is four bytes once escaped ("\x01") in the log's quoted path.
    const std::string updater = "/tmp/" + std::string(kLongName, '\x01') + "/updater";
    qvVPN::PerformUpdateCommand update;
    update.setInstallerPath(updater + "/update/installer/QVUpdInstaller.exe");
    update.setInstallerArgument(updater + "/IPA");
    const std::string updateFrame = qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, update));
    const std::string garbage = qvTEST::frame("this is no document\n");
    std::string unknown = qvIPC::serializeToString(qvAPP::writeCommand, update);
    unknown.replace(unknown.find("PerformUpdate"), 13, "PerformUpdatX");
    const std::string unknownFrame = qvTEST::frame(unknown);
    long sent = 0, answered = 0, refused = 0;
    Clock::time_point next = Clock::now();
    while (bound.more(sent)) {
        qvTEST::Socket client = qvTEST::connectLoopback(kPort);
        for (int round = 0; client.valid() && round < kRoundsPerConnection && bound.more(sent); ++round) {
            std::this_thread::sleep_until(next);
            next = std::max(next + pace, Clock::now());
            if (!client.writeAll(garbage + unknownFrame + updateFrame)) break;
            ++sent;
            std::string answer;
            if (qvTEST::readFrame(client, answer, kAnswerWait)) {
                if (++answered == 1) std::cout << "answering" << std::endl;
                if (answered % kProgressEvery == 0) std::cout << "so far " << answered << std::endl;
                continue;
            }
            if (round == 0 && client.waitForClose(std::chrono::milliseconds(50))) ++refused;
            break;
        }
    }
    std::cout << "requests " << sent << " answered " << answered << " refused " << refused << std::endl;
    return answered;
}

long datagrams(uint16_t port, const Bound& bound) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char junk[] = "\x38junk that is no OpenVPN packet";
    long count = 0;
    while (fd >= 0 && bound.more(count)) {
        if (::sendto(fd, junk, sizeof junk - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++count;
    }
    if (fd >= 0) ::close(fd);
    std::cout << "datagrams " << count << std::endl;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    const long count = argc > 2 ? std::atol(argv[2]) : 0;
    const long seconds = argc > 3 ? std::atol(argv[3]) : 300;
    const int udpPort = mode.rfind("udp:", 0) == 0 ? std::atoi(mode.c_str() + 4) : 0;
    // requests:<ms>
    const bool paced = mode.rfind("requests:", 0) == 0;
    const long pace = paced ? std::atol(mode.c_str() + 9) : 0;
    // knock:<uid>:<n>, hold:<k>[:<uid>:<n>]
    std::optional<uid_t> firstOwner;
    long owners = 1;
    long held = 0;
    std::size_t owned = std::string::npos;  // where <uid>:<n> begins
    if (mode.rfind("knock:", 0) == 0) owned = 6;
    if (mode.rfind("hold:", 0) == 0) {
        held = std::atol(mode.c_str() + 5);
        const std::size_t colon = mode.find(':', 5);
        if (colon != std::string::npos) owned = colon + 1;
    }
    if (owned != std::string::npos) {
        firstOwner = static_cast<uid_t>(std::atol(mode.c_str() + owned));
        const std::size_t colon = mode.find(':', owned);
        owners = colon == std::string::npos ? 0 : std::atol(mode.c_str() + colon + 1);
    }
    const bool holding = mode.rfind("hold:", 0) == 0;
    const std::optional<Churn> churn = mode == "connect"                    ? std::optional(Churn::close)
                                       : mode == "connect:request-close"    ? std::optional(Churn::requestClose)
                                       : mode == "connect:request-shutdown" ? std::optional(Churn::requestShutdown)
                                                                            : std::nullopt;
    const bool known = churn || mode == "knock" || mode == "requests" || (paced && pace > 0) ||
                       (udpPort > 0 && udpPort <= 65535) ||
                       (holding ? held > 0 && held <= 1000 && owners > 0 : firstOwner && owners > 0);
    if (!known || count <= 0 || seconds <= 0) {
        std::cerr << "usage: qvDMNLogFlood <connect|connect:request-close|connect:request-shutdown|knock|"
                     "knock:<uid>:<n>|hold:<k>[:<uid>:<n>]|requests|requests:<ms>|udp:<port>> <count> [<seconds>]\n";
        return 2;
    }
    const Bound bound{count, Clock::now() + std::chrono::seconds(seconds)};
    ::signal(SIGTERM, [](int) { gStopped = 1; });
    long done = 0;
    if (churn) {
        done = connectAndClose(bound, *churn);
    } else if (holding) {
        done = hold(bound, static_cast<std::size_t>(held), firstOwner, owners);
    } else if (mode == "knock" || firstOwner) {
        done = knock(bound, firstOwner, owners);
    } else if (mode == "requests" || paced) {
        done = requests(bound, std::chrono::milliseconds(pace));
    } else {
        done = datagrams(static_cast<uint16_t>(udpPort), bound);
    }
    return done > 0 ? 0 : 1;
}
