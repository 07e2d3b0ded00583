#pragma once
// The service's end of OpenVPN's management interface.
//
// OpenVPN is started with "--management 127.0.0.1 <port>" and "--management-client", so it
// connects to us: the interface listens with a line server, accepts OpenVPN's connection,
// answers its credential request, hands OpenVPN's real-time messages to its signals and sends
// management commands in order, each as soon as it is queued (OpenVPN answers them one by one,
// in order; each reply is matched to the oldest command still awaiting one).
//
// The conversation on the wire (">" lines are OpenVPN's real-time messages):
//
//     OpenVPN                                          service
//     >INFO:OpenVPN Management Interface Version 5 ...
//     >PASSWORD:Need 'Auth' username/password
//                                                      state on
//                                                      log on
//                                                      username 'Auth' "<user name>"
//                                                      password 'Auth' "<password>"
//     SUCCESS: real-time state notification set to ON
//     ... one reply per command, in order; >STATE: and >LOG: lines in between ...
//     >STATE:<time>,CONNECTED,SUCCESS,<local>,<remote>,...
//                                                      signal SIGTERM        (stop)
//     SUCCESS: signal SIGTERM thrown
//     >STATE:<time>,EXITING,SIGTERM,...                (OpenVPN closes the connection)
//
// The state on/log on switches come first because readyForCommands (raised on the credential
// request) has the interface's own state-on slot first and the runner's log-on slot second;
// the credentials are queued after both. A wrong password ends with
// ">PASSWORD:Verification Failed: 'Auth'" (authenticationFailed), then OpenVPN closes. Credentials
// OpenVPN cannot take (longer than 256 bytes, or with a control character such as a line
// break: qvOVPNCommandCredential.h) are refused here, unsent: authenticationFailed, then
// "signal SIGTERM" in their place, and OpenVPN's FATAL about the missing credentials is only
// logged.
//
// Every line OpenVPN sends is masked once, as it arrives and before anything reads or logs it
// (Model::Log::maskCredentialEcho): no line that quotes a credential back reaches a log.
//
// States (one table of transitions, kTransitions in qvOVPNManagementInterface.cpp):
//   Idle       no conversation                    -> Listening (start)
//   Listening  waiting for OpenVPN to connect     -> Ready (OpenVPN connects), Stopping (stop),
//                                                    Idle (start ends)
//   Ready      OpenVPN connected, commands flow   -> Stopping (stop; connection ends with
//                                                    keep-listening clear), Listening
//                                                    (connection ends with keep-listening set)
//   Stopping   ending the conversation            -> Ready (OpenVPN connects now: it is told to
//                                                    end at once), Idle (start ends)
// Stopping while connected writes "signal SIGTERM" (ahead of anything still queued but not
// written yet) and queues "quit", which is never written: OpenVPN ends
// on the signal and closes the connection, and every command still queued is then cancelled
// (its future throws Model::Exception "Cancelled").
//
// Threads: start runs the whole conversation on the calling thread (the runner's management
// thread) and returns when it is over; every signal is raised on that thread, from inside
// start. stop, sendSignal, enableLogging, setKeepListening and the accessors may be called from
// any thread. A recursive mutex guards the state, the command queue and the active command;
// no signal is raised while it is held (futures are fulfilled under it).
//
// Ownership: the service's runner owns one interface per VPN connection and must not destroy
// it while start runs.
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "qvOVPNCommandSignal.h"
#include "qvOVPNModelLogLine.h"
#include "qvOVPNModelState.h"

namespace qvOVPN {

class ManagementInterface {
public:
    enum class State { Idle = 0, Listening = 1, Ready = 2, Stopping = 3 };

    using PortSignal = boost::signals2::signal<void(uint16_t)>;
    using VoidSignal = boost::signals2::signal<void()>;
    using TextSignal = boost::signals2::signal<void(const std::string&)>;
    using LogSignal = boost::signals2::signal<void(const Model::Log::Line&)>;
    using StateSignal = boost::signals2::signal<void(Model::State::Value)>;

    ManagementInterface();
    ~ManagementInterface();
    ManagementInterface(const ManagementInterface&) = delete;
    ManagementInterface& operator=(const ManagementInterface&) = delete;

    // Runs the conversation: listens, serves OpenVPN, and returns when listening has stopped and
    // OpenVPN's connection has ended. The credentials must stay valid until start returns. Does
    // nothing unless Idle (or listening through listenAhead). Throws boost::system::system_error when the port cannot be listened
    // on (then neither started nor stopped is raised and the state is Idle again).
    void start(const std::string& username, const std::string& password);
    // Listens now, on the caller's thread, for the start that follows (so that OpenVPN may be
    // launched before the thread running start is under way); the start then serves this
    // listener. False, with nothing changed, unless Idle or when the port cannot be listened on
    // (the start then tries itself, and reports the failure as it would).
    bool listenAhead();
    // Asks OpenVPN to end (connected), or stops listening (not connected yet). Returns at once.
    void stop();

    // The configured port when not 0, else the port listened on (0 when not listening).
    uint16_t port() const;
    // The port to listen on at the next start; 0 (the default) lets the system choose.
    void setPort(uint16_t port);
    // Whether OpenVPN may connect again after its connection ends (true at construction). The
    // runner keeps it set while a connection attempt is under way and clears it once up.
    void setKeepListening(bool keep);
    bool keepListening() const;
    State state() const;

    // Queues "signal <name>"; the future gives true on success, false on an error reply, and
    // throws Model::Exception "Cancelled" when the connection ends first.
    std::shared_future<bool> sendSignal(Command::Signal::Value value);
    // Queues "log on" (the runner's answer to readyForCommands); future as for sendSignal.
    std::shared_future<bool> enableLogging();

    PortSignal& started();              // listening, with the port (on start's thread, before serving)
    VoidSignal& stopped();              // the conversation is over (last thing start does)
    VoidSignal& clientConnected();      // OpenVPN connected
    VoidSignal& clientDisconnected();   // OpenVPN's connection ended (queue already cancelled)
    VoidSignal& readyForCommands();     // OpenVPN asked for the credentials
    TextSignal& fatal();                // ">FATAL:" text: OpenVPN is about to end
    TextSignal& info();                 // ">INFO:" text
    LogSignal& log();                   // one of OpenVPN's log lines (credential echoes masked)
    VoidSignal& authenticationFailed(); // the server refused the credentials (or they were unusable)
    StateSignal& stateChanged();        // a ">STATE:" record with a known state

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvOVPN
