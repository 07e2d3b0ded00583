#pragma once
// qvVPN::OpenVPNOutput: OpenVPN's own output (its standard output and error), relayed to the
// service's standard output a line at a time, each line masked as the management interface
// masks what OpenVPN sends (qvOVPN::Model::Log::maskCredentialEcho), within a budget.
//
// OpenVPN writes its whole log to its standard output as well as to the management interface,
// the user name of every connection included ("MANAGEMENT: CMD 'username "Auth" "<name>"'",
// at verb 3, the template's), and the service's standard output is the journal under systemd
// (the terminal in the foreground): a child that inherited it would put the credential there.
// So each OpenVPN writes into a pipe of its own (sink()), and one thread of this object reads
// every such pipe and writes the lines on, masked; what came before an OpenVPN reached the
// management interface (why it refused its configuration) still shows where it showed.
//
// Anyone who reaches a tunnel's port makes OpenVPN write a line a datagram it rejects, and the
// service's standard output is the journal, whose rate limit per service then drops the service's
// own lines and whose space other services share. So the relayed lines meet the same folding and
// the same budget as OpenVPN's lines in the log of a tunnel of no known starter (a qvCOR::LogBudget
// of this relay's own, qvCORLogBudget.h): alike lines beyond a few a window are counted, lines beyond the share left
// out, and the counts are relayed as lines of their own once a window has ended (the thread looks
// every LogBudget::kNoteTick) and when the relay ends. OpenVPN's own "--mute" (the connect task
// sets it) keeps most of such a flood from being written at all.
//
// A pipe ends when every process that holds its write end has ended (OpenVPN and what it
// started); its last bytes are relayed as a line of their own. A line longer than kMaxLine is
// relayed in pieces of kMaxLine bytes (OpenVPN's lines are far shorter; a piece fits a tunnel's
// reserve in the budget, qvCORLogBudget.h). A line that cannot be
// written (the destination closed) is dropped.
//
// Ownership and threads: the runner owns one for its lifetime. sink() from any thread; the
// thread starts with the first sink(). The destructor stops and joins it, dropping what is left
// unread (an OpenVPN still writing then gets SIGPIPE, so the owner ends OpenVPN first), and
// relays the counts so far.
#include <cstddef>
#include <memory>

#include "qvCORLogBudget.h"
#include "qvSYSFileDescriptor.h"

namespace qvVPN {

class OpenVPNOutput {
public:
    static constexpr std::size_t kMaxLine = 8 * 1024;
    static_assert(kMaxLine + qvCOR::LogBudget::kLineOverhead <= qvCOR::LogBudget::kTunnelReserve.bytes,
                  "a piece fits the budget of a window");
    // The most the relay writes in a window (the service log's, LogBudget::configuredWindow): its
    // lines are those of the tunnels of no known starter in a budget of its own (their reserve and
    // OpenVPN's share, each line no longer than charged), and its counts those of that one entry
    // (its lines left out, one a shape it folded).
    static constexpr std::size_t kMostBytesPerWindow =
        qvCOR::LogBudget::kTunnelReserve.bytes + qvCOR::LogBudget::kOpenVPNShare.bytes +
        (1 + qvCOR::LogBudget::kShapesPerTunnel) * qvCOR::LogBudget::kNoteBytes;

    // Lines go to the descriptor `destination` (not owned; it must stay open while this lives).
    // The budget's windows run on `now` (a test's clock moves them; it is read on the thread).
    explicit OpenVPNOutput(int destination, qvCOR::LogBudget::Now now = qvCOR::LogBudget::Clock::now);
    ~OpenVPNOutput();
    OpenVPNOutput(const OpenVPNOutput&) = delete;
    OpenVPNOutput& operator=(const OpenVPNOutput&) = delete;

    // The write end of a new pipe whose lines are relayed: the child's standard output and
    // error (qvIPC::Process::setOutputDescriptor); the caller closes its copy once the child
    // is launched. Invalid (and a WARN) when no pipe or thread could be made: the child then
    // gets no output at all rather than the service's.
    qvSYS::FileDescriptor sink();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvVPN
