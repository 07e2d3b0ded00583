/*
 * Takes one sample of a new client connection. A socket made as the owner connects to the
 * service's loopback port and sends the framed RestoreState command. Frames are then read until a
 * RestoredState notification arrives or the wait runs out. Both times count from one clock reading
 * taken just before connect. The kernel's retransmission count and the change in the listen
 * counters are read afterwards, whatever the outcome, so a failed sample still shows what the
 * kernel did.
 */
#include "qvDMNBenchConnectionSample.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>

#include "qvAPPCommands.h"
#include "qvAPPRestoreStateCommand.h"
#include "qvAPPRestoredStateNotification.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCResponder.h"
#include "qvTESTSockets.h"

namespace qvDMNBench {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// Reads frames until one is the RestoredState (the service may notify before it answers).
bool restoredStateArrives(const qvTEST::Socket& socket, Clock::time_point deadline) {
    // Each pass works out again what is left of the deadline, so a run of other frames cannot
    // stretch the wait. A frame that does not parse, or any other command, is skipped.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::string payload;
        if (left.count() <= 0 || !qvTEST::readFrame(socket, payload, left)) return false;
        std::shared_ptr<qvIPC::Command> command;
        if (qvAPP::readCommand(command, payload) &&
            dynamic_cast<const qvAPP::RestoredStateNotification*>(command.get()) != nullptr) {
            return true;
        }
    }
}

unsigned retransmissions(const qvTEST::Socket& socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // A failed query counts as no retransmissions, so the sample never fails on it.
    if (::getsockopt(socket.fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    return info.tcpi_total_retrans;
}

}  // namespace

ConnectionSample sampleNewConnection(uid_t owner, std::chrono::milliseconds answerWait) {
    // Serialized and framed once, on the first call, so every sample sends the same bytes.
    static const std::string request =
        qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, qvAPP::RestoreStateCommand()));
    ConnectionSample sample;
    qvTEST::Socket socket;
    {
        // Only the socket's creation sits in the scope of `as`, so the socket is made as the
        // owner; connecting and reading happen after the scope ends.
        qvTEST::ScopedSocketOwner as(owner);
        socket = qvTEST::newSocket();
    }
    // Read before the clock starts, so the difference covers the whole sample.
    const ListenCounters before = listenCounters();
    const auto began = Clock::now();
    const bool connected = qvTEST::connectSocket(socket, qvAPP::VPN::Application::kServicePort);
    sample.connectMs = millisecondsSince(began);
    // The checks run in order: a failed connect skips the write, and a failed write skips the
    // read. The answer's deadline is answerWait after `began`, so a slow connect uses up part of
    // it.
    sample.answered = connected && socket.writeAll(request) && restoredStateArrives(socket, began + answerWait);
    sample.totalMs = millisecondsSince(began);
    sample.retransmitted = retransmissions(socket);
    sample.dropped = listenCounters() - before;
    return sample;
}

}  // namespace qvDMNBench
