#pragma once
// The implementation object of the management interface, shared by its two source files:
// qvOVPNManagementInterface.cpp (construction, start, stop, the command queue) and
// qvOVPNManagementInterfaceMessages.cpp (line intake, real-time dispatch and handlers,
// OpenVPN connecting and disconnecting). Internal to qv_openvpn.
//
// Threads and locks: see qvOVPNManagementInterface.h. The handler table is touched only on the
// thread that runs start (start adds and removes "PASSWORD" itself). Everything under "guarded"
// below is read and written under `mutex` only.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qvIPCAsioForward.h"
#include "qvOVPNCommandBaseCommand.h"
#include "qvOVPNManagementInterface.h"

namespace qvIPC {
class LineServer;
}

namespace qvOVPN {

struct ManagementInterface::Impl {
    Impl();
    ~Impl();

    // Creates the command from one argument, queues it and hands back its future.
    template <typename CommandType, typename Argument>
    std::shared_future<bool> sendCommand(const Argument& argument) {
        auto command = std::make_shared<CommandType>(argument);
        submitCommand(command);
        return command->future();
    }
    void submitCommand(const Command::CommandPtr& command);
    // Writes every queued command not written yet, while writing is allowed, in one write;
    // nothing while a WriteBatch holds the writes.
    void sendNextCommand();
    // For its life, commands are queued but not written; at its end they go out together.
    struct WriteBatch {
        explicit WriteBatch(Impl& impl);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
        Impl& impl;
    };
    // What moves the state; the table of every way in and out is in qvOVPNManagementInterface.cpp.
    enum class Event {
        Start,           // start begins a conversation
        Stop,            // stop
        LinkUp,          // OpenVPN connected
        LinkDownListen,  // OpenVPN's connection ended, keep-listening set
        LinkDownStop,    // OpenVPN's connection ended, keep-listening clear
        Finished,        // start ends
    };
    // Moves the state by the table (a pair not in it leaves the state as it is) and returns the
    // state before. Takes the mutex.
    State apply(Event event);
    void start(const std::string& username, const std::string& password);
    bool listenAhead();
    void listen();  // the listener of a conversation; throws when the port cannot be listened on
    void stop();
    void stopListeningUnlessConnected();  // on the io thread
    std::shared_future<bool> enableLogging();

    // qvOVPNManagementInterfaceMessages.cpp
    void addHandlers();
    void onLineReceived(const std::string& line);
    void dispatchRealTimeCommand(const std::string& line);
    void dispatchCommandOutput(const std::string& line);
    void onClientConnected();
    void onClientDisconnected();
    void drainCommandQueue();
    void onFatal(const std::string& text);
    void onInfo(const std::string& text);
    void onLog(const std::string& text);
    void onStateReceived(const std::string& text);
    void onUnimplementedCommand(const std::string& name, const std::string& text);
    void onPassword(const std::string& text, const std::string& username, const std::string& password);

    PortSignal started;
    VoidSignal stopped;
    VoidSignal clientConnected;
    VoidSignal clientDisconnected;
    VoidSignal readyForCommands;
    TextSignal fatal;
    TextSignal info;
    LogSignal log;
    VoidSignal authenticationFailed;
    StateSignal stateChanged;

    std::atomic<uint16_t> port{0};
    std::atomic<bool> keepListening{true};

    std::unique_ptr<boost::asio::io_context> io;
    std::unique_ptr<qvIPC::LineServer> server;
    std::map<std::string, std::function<void(const std::string&)>> handlers;

    mutable std::recursive_mutex mutex;
    // guarded:
    State state = State::Idle;
    std::deque<Command::CommandPtr> queue;  // its first `written` entries await their replies
    std::size_t written = 0;
    Command::CommandPtr stopSignal;         // stop's SIGTERM: still written while Stopping
    bool linkUp = false;                    // OpenVPN is connected
    bool credentialsRefused = false;        // this connection's credentials were refused by us
    bool listenedAhead = false;             // listenAhead listened; the next start serves it
    int holdWrites = 0;                     // WriteBatches alive: commands wait to be written together
};

}  // namespace qvOVPN
