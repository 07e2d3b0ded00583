// Construction, start, stop and the command queue of the management interface; the handling
// of what OpenVPN sends is in qvOVPNManagementInterfaceMessages.cpp.
#include "qvOVPNManagementInterface.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvIPCLineServer.h"
#include "qvOVPNCommandEnableLogging.h"
#include "qvOVPNCommandEnableState.h"
#include "qvOVPNCommandQuit.h"
#include "qvOVPNManagementInterfaceImpl.h"

namespace qvOVPN {

using Lock = std::lock_guard<std::recursive_mutex>;

ManagementInterface::Impl::Impl()
    : io(std::make_unique<boost::asio::io_context>()), server(std::make_unique<qvIPC::LineServer>(*io)) {
    server->connected().connect([this] { onClientConnected(); });
    server->disconnected().connect([this] { onClientDisconnected(); });
    server->lineReceived().connect([this](const std::string& line) { onLineReceived(line); });
    // Connected before anyone else can connect, so "state on" is always the first command
    // queued when OpenVPN asks for its credentials.
    readyForCommands.connect([this] { sendCommand<Command::EnableState>(true); });
    addHandlers();
}

ManagementInterface::Impl::~Impl() {
    // Commands still queued (for instance queued while OpenVPN never connected) give their
    // waiters "Cancelled" rather than a broken promise.
    Lock lock(mutex);
    if (!queue.empty()) drainCommandQueue();
}

namespace {

using Event = ManagementInterface::Impl::Event;
using State = ManagementInterface::State;

// Every way in and out of the interface's states (see the header's list); nothing else sets
// the state.
struct Transition {
    State from;
    Event event;
    State to;
};
constexpr Transition kTransitions[] = {
    {State::Idle, Event::Start, State::Listening},
    {State::Listening, Event::LinkUp, State::Ready},
    {State::Listening, Event::Stop, State::Stopping},
    {State::Listening, Event::Finished, State::Idle},
    {State::Ready, Event::Stop, State::Stopping},
    {State::Ready, Event::LinkDownListen, State::Listening},
    {State::Ready, Event::LinkDownStop, State::Stopping},
    {State::Ready, Event::Finished, State::Idle},
    {State::Stopping, Event::LinkUp, State::Ready},  // told to end at once
    {State::Stopping, Event::Finished, State::Idle},
};

}  // namespace

ManagementInterface::State ManagementInterface::Impl::apply(Event event) {
    Lock lock(mutex);
    const State before = state;
    for (const Transition& transition : kTransitions) {
        if (transition.from == before && transition.event == event) {
            state = transition.to;
            break;
        }
    }
    return before;
}

void ManagementInterface::Impl::submitCommand(const Command::CommandPtr& command) {
    Lock lock(mutex);
    queue.push_back(command);
    sendNextCommand();
}

void ManagementInterface::Impl::sendNextCommand() {
    Lock lock(mutex);
    if (holdWrites > 0) return;  // the batch being queued is written when it is complete
    // Every command is written as soon as it may be, without waiting for the replies of those
    // before it: OpenVPN answers them one by one, in order, and the replies are matched to the
    // written commands from the front of the queue. (A round trip per command cost the
    // opening -- state on, log on, user name, password -- several milliseconds.) The commands
    // that may go now go in one write: OpenVPN reads them at once.
    std::string lines;
    while (written < queue.size()) {
        const Command::CommandPtr& next = queue[written];
        // While stopping, only stop's own SIGTERM still goes out: it may have been queued behind
        // commands in flight when stop came, and OpenVPN must still be told to end.
        const bool mayWrite = state == State::Ready || (state == State::Stopping && linkUp && next == stopSignal);
        if (!mayWrite) break;
        ++written;
        QV_LOG_DEBUG(kLog, "Sending '" << next->loggedText() << "' to OpenVPN.");
        if (!lines.empty()) lines += qvIPC::kLineEnd;
        lines += next->text();
    }
    if (!lines.empty()) server->sendLine(lines);
}

ManagementInterface::Impl::WriteBatch::WriteBatch(Impl& impl) : impl(impl) {
    Lock lock(impl.mutex);
    ++impl.holdWrites;
}

ManagementInterface::Impl::WriteBatch::~WriteBatch() {
    {
        Lock lock(impl.mutex);
        --impl.holdWrites;
    }
    qvCOR::logAndContinue(kLog, "Writing commands to OpenVPN failed", [this] { impl.sendNextCommand(); });
}

std::shared_future<bool> ManagementInterface::Impl::enableLogging() { return sendCommand<Command::EnableLogging>(true); }

void ManagementInterface::Impl::listen() {
    server->setKeepListening(keepListening);
    server->start(port);
}

bool ManagementInterface::Impl::listenAhead() {
    Lock lock(mutex);
    if (listenedAhead || apply(Event::Start) != State::Idle) return false;
    try {
        listen();
    } catch (const std::exception&) {
        server->stop();
        apply(Event::Finished);
        return false;
    }
    listenedAhead = true;
    return true;
}

void ManagementInterface::Impl::start(const std::string& username, const std::string& password) {
    bool ahead = false;
    {
        // Listening already (listenAhead), maybe even told to stop meanwhile: served all the same.
        Lock lock(mutex);
        ahead = listenedAhead;
        listenedAhead = false;
        if (!ahead && apply(Event::Start) != State::Idle) return;
    }
    if (handlers.find("PASSWORD") == handlers.end()) {
        handlers["PASSWORD"] = [this, &username, &password](const std::string& text) {
            onPassword(text, username, password);
        };
    }
    // Runs when start ends, normally or by an exception: the credentials go out of reach and
    // the interface is idle again.
    auto finish = [this] {
        handlers.erase("PASSWORD");
        server->stop();
        Lock lock(mutex);
        if (!queue.empty()) drainCommandQueue();  // queued while OpenVPN never connected
        linkUp = false;
        apply(Event::Finished);
    };
    try {
        if (!ahead) listen();
    } catch (...) {
        finish();
        throw;
    }
    started(server->port());
    try {
        io->restart();
        io->run();
    } catch (...) {
        finish();
        throw;
    }
    finish();
    stopped();
}

void ManagementInterface::Impl::stop() {
    Lock lock(mutex);
    switch (apply(Event::Stop)) {
        case State::Ready: {
            server->setKeepListening(false);
            QV_LOG_DEBUG(kLog, "Sending SIGTERM command to OpenVPN.");
            stopSignal = std::make_shared<Command::Signal>(Command::Signal::Term);
            // Ahead of everything but the commands already written (replies come in order).
            queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(written), stopSignal);
            QV_LOG_DEBUG(kLog, "Sending quit command to OpenVPN.");
            queue.push_back(std::make_shared<Command::Quit>());
            sendNextCommand();
            break;
        }
        case State::Listening:
            // On the io thread, so it cannot pass an accept that is completing: either OpenVPN
            // got in first (and is told to end by onClientConnected) or the acceptor closes.
            boost::asio::post(*io, [this] { stopListeningUnlessConnected(); });
            break;
        case State::Idle:
        case State::Stopping:
            break;
    }
}

void ManagementInterface::Impl::stopListeningUnlessConnected() {
    Lock lock(mutex);
    if (state == State::Stopping && !linkUp) server->stop();
}

ManagementInterface::ManagementInterface() : impl_(std::make_shared<Impl>()) {}

ManagementInterface::~ManagementInterface() = default;

void ManagementInterface::start(const std::string& username, const std::string& password) {
    impl_->start(username, password);
}

void ManagementInterface::stop() { impl_->stop(); }

bool ManagementInterface::listenAhead() { return impl_->listenAhead(); }

uint16_t ManagementInterface::port() const {
    const uint16_t configured = impl_->port;
    return configured != 0 ? configured : impl_->server->port();
}

void ManagementInterface::setPort(uint16_t port) { impl_->port = port; }

void ManagementInterface::setKeepListening(bool keep) {
    impl_->keepListening = keep;
    impl_->server->setKeepListening(keep);
}

bool ManagementInterface::keepListening() const { return impl_->keepListening; }

ManagementInterface::State ManagementInterface::state() const {
    Lock lock(impl_->mutex);
    return impl_->state;
}

std::shared_future<bool> ManagementInterface::sendSignal(Command::Signal::Value value) {
    return impl_->sendCommand<Command::Signal>(value);
}

std::shared_future<bool> ManagementInterface::enableLogging() { return impl_->enableLogging(); }

ManagementInterface::PortSignal& ManagementInterface::started() { return impl_->started; }
ManagementInterface::VoidSignal& ManagementInterface::stopped() { return impl_->stopped; }
ManagementInterface::VoidSignal& ManagementInterface::clientConnected() { return impl_->clientConnected; }
ManagementInterface::VoidSignal& ManagementInterface::clientDisconnected() { return impl_->clientDisconnected; }
ManagementInterface::VoidSignal& ManagementInterface::readyForCommands() { return impl_->readyForCommands; }
ManagementInterface::TextSignal& ManagementInterface::fatal() { return impl_->fatal; }
ManagementInterface::TextSignal& ManagementInterface::info() { return impl_->info; }
ManagementInterface::LogSignal& ManagementInterface::log() { return impl_->log; }
ManagementInterface::VoidSignal& ManagementInterface::authenticationFailed() { return impl_->authenticationFailed; }
ManagementInterface::StateSignal& ManagementInterface::stateChanged() { return impl_->stateChanged; }

}  // namespace qvOVPN
