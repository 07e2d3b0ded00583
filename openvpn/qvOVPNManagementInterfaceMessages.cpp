// What OpenVPN sends to the management interface: every line arrives in onLineReceived, on the
// thread running start. Lines that begin with ">" are real-time messages, dispatched by name to
// the handler table; every other line is a reply to the command awaiting one. Also here:
// OpenVPN connecting and disconnecting, and the cancelling of the queue when it disconnects.
//
// Nothing OpenVPN sends can end the conversation by itself: a malformed or unknown line is
// logged and dropped, and an exception out of a handler (or out of a slot of ours) is logged
// and the conversation goes on.
//
// What OpenVPN says of itself (its log, its echo, a hold, a message we take no notice of, a
// reply nobody awaits) is OpenVPN's in the log's budget (qvCORLogBudget.h): anyone who reaches
// its port can make it talk, so those lines are not charged to whoever started the tunnel, but to
// the starter's tunnels (Scope::openVPNSource). The lines its states, requests for credentials and
// end make us log are the starter's.
#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvCORLogBudget.h"
#include "qvIPCLineServer.h"
#include "qvOVPNCommandCredential.h"
#include "qvOVPNCommandPassword.h"
#include "qvOVPNCommandUsername.h"
#include "qvOVPNManagementInterfaceImpl.h"
#include "qvOVPNRealTime.h"

namespace qvOVPN {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using qvCOR::LogBudget;

// The messages whose handlers log OpenVPN's own text (LOG through qvOVPN::log).
bool relaysOpenVPNsText(const std::string& name) { return name == "ECHO" || name == "HOLD"; }

// A boundary between OpenVPN's input and the code it drives: nothing may escape into the event
// loop, which would end the conversation and leave OpenVPN running.
template <typename Work>
void guarded(const char* what, Work work) {
    qvCOR::logAndContinue(kLog, std::string(what) + " failed", work);
}

}  // namespace

void ManagementInterface::Impl::addHandlers() {
    const auto add = [this](const char* name, std::function<void(const std::string&)> handler) {
        handlers.emplace(name, std::move(handler));  // keeps an entry already there
    };
    add("FATAL", [this](const std::string& text) { onFatal(text); });
    add("INFO", [this](const std::string& text) { onInfo(text); });
    add("STATE", [this](const std::string& text) { onStateReceived(text); });
    add("HOLD", [this](const std::string& text) { onUnimplementedCommand("hold", text); });
    add("LOG", [this](const std::string& text) { onLog(text); });
    add("ECHO", [this](const std::string& text) { onUnimplementedCommand("echo", text); });
}

void ManagementInterface::Impl::onLineReceived(const std::string& received) {
    // Masked once, here: every handler, reply and warning below sees the line without the
    // credential it may quote. No line text in the error all the same.
    guarded("Handling a line from OpenVPN", [&] {
        const std::string line = Model::Log::maskCredentialEcho(received);
        if (RealTime::isRealTime(line)) {
            dispatchRealTimeCommand(line);
        } else {
            dispatchCommandOutput(line);
        }
    });
}

void ManagementInterface::Impl::dispatchRealTimeCommand(const std::string& line) {
    std::string name, text;
    const RealTime::SplitResult split = RealTime::split(line, name, text);
    const auto handler = handlers.find(name);
    const bool relayed = split != RealTime::SplitResult::Ok || handler == handlers.end() || relaysOpenVPNsText(name);
    const LogBudget::Scope openVPN(relayed ? std::optional<LogBudget::Source>(LogBudget::Scope::openVPNSource()) : std::nullopt,
                                   LogBudget::Scope::currentBudget());
    switch (split) {
        case RealTime::SplitResult::NoDelimiter:
            QV_LOG_WARN(kLog, "Could not find ':' delimiter in OpenVPN real time message: " << line);
            return;
        case RealTime::SplitResult::NoName:
            QV_LOG_WARN(kLog, "No command name found in OpenVPN real time message: " << line);
            return;
        case RealTime::SplitResult::Ok:
            break;
    }
    if (handler == handlers.end()) {
        QV_LOG_WARN(kLog, "Could not find handler for OpenVPN real time message: " << line);
        return;
    }
    handler->second(text);
}

void ManagementInterface::Impl::dispatchCommandOutput(const std::string& line) {
    Lock lock(mutex);
    if (queue.empty() || written == 0) {
        const LogBudget::Scope openVPN(LogBudget::Scope::openVPNSource(), LogBudget::Scope::currentBudget());
        QV_LOG_WARN(kLog, "Received command output line from management console, but no active command.  "
                                   << "line was '" << line << "'");
        return;
    }
    const Command::CommandPtr active = queue.front();  // the oldest command written
    active->processLine(line);
    if (!active->isComplete()) return;
    if (active == stopSignal) stopSignal.reset();
    queue.pop_front();
    --written;
    sendNextCommand();
}

void ManagementInterface::Impl::onClientConnected() {
    guarded("Serving OpenVPN's connection", [this] {
        bool wasStopping = false;
        {
            Lock lock(mutex);
            wasStopping = apply(Event::LinkUp) == State::Stopping;
            linkUp = true;
            credentialsRefused = false;
        }
        if (wasStopping) {
            if (server->port() == 0) {
                // The line server was stopped while this connection was being accepted: it can
                // no longer write to it, so OpenVPN cannot be told to end from here.
                QV_LOG_WARN(kLog, "OpenVPN connected while the management interface was stopping; "
                                       "it cannot be sent SIGTERM.");
            }
            stop();
            return;
        }
        QV_LOG_DEBUG(kLog, "OpenVPN connected to the management port.");
        clientConnected();
        sendNextCommand();
    });
}

void ManagementInterface::Impl::onClientDisconnected() {
    guarded("Ending OpenVPN's connection", [this] {
        {
            Lock lock(mutex);
            linkUp = false;
            const bool listenAgain = server->keepListening();
            const State before = apply(listenAgain ? Event::LinkDownListen : Event::LinkDownStop);
            if (before == State::Ready) {
                if (listenAgain) {
                    QV_LOG_DEBUG(kLog, "ManagementInterface onClientDisconnected: Listening again.");
                } else {
                    QV_LOG_DEBUG(kLog, "ManagementInterface onClientDisconnected: m_server not set up to "
                                            "continue listening.  Stopping.");
                }
            } else if (before == State::Stopping) {
                QV_LOG_DEBUG(kLog, "ManagementInterface onClientDisconnected: Stopping");
            }
            drainCommandQueue();
        }
        clientDisconnected();
    });
}

void ManagementInterface::Impl::drainCommandQueue() {
    QV_LOG_DEBUG(kLog, "Draining command queue.");
    Lock lock(mutex);
    written = 0;
    stopSignal.reset();
    while (!queue.empty()) {
        const Command::CommandPtr command = queue.front();
        queue.pop_front();
        command->abort();  // a waiting caller gets "Cancelled"
    }
}

void ManagementInterface::Impl::onFatal(const std::string& text) {
    {
        Lock lock(mutex);
        if (credentialsRefused) {
            QV_LOG_INFO(kLog, "OpenVPN ends without the credentials we refused: " << text);
            return;
        }
    }
    fatal(text);
}

void ManagementInterface::Impl::onInfo(const std::string& text) { info(text); }

void ManagementInterface::Impl::onLog(const std::string& text) {
    bool ok = false;
    Model::Log::Line line(text, ok);
    if (!ok) return;  // not OpenVPN's log format: dropped without a word
    log(line);
}

void ManagementInterface::Impl::onStateReceived(const std::string& text) {
    Model::State::Value value = Model::State::Unknown;
    switch (RealTime::parseState(text, value)) {
        case RealTime::StateResult::TooFewFields:
            QV_LOG_WARN(kLog, "Unexpected state response: '" << text << "'");
            return;
        case RealTime::StateResult::Unknown:
            QV_LOG_WARN(kLog, "Got back Unknown OpenVPN state from: '" << text << "'");
            return;
        case RealTime::StateResult::Ok:
            stateChanged(value);
            return;
    }
}

void ManagementInterface::Impl::onUnimplementedCommand(const std::string& name, const std::string& text) {
    QV_LOG_WARN(kLog, "Unimplemented command '" << name << "' " << text);
}

void ManagementInterface::Impl::onPassword(const std::string& text, const std::string& username,
                                           const std::string& password) {
    const RealTime::PasswordRequest request = RealTime::parsePasswordRequest(text);
    switch (request.kind) {
        case RealTime::PasswordRequest::NeedAuth: {
            // The opening (state on, log on, user name, password) leaves in one write.
            const WriteBatch batch(*this);
            readyForCommands();
            const bool sendUsername = request.wantsUsername && !username.empty();
            const bool sendPassword = request.wantsPassword && !password.empty();
            const std::string usernameRefusal = sendUsername ? Command::credentialRefusal(username) : "";
            const std::string passwordRefusal = sendPassword ? Command::credentialRefusal(password) : "";
            if (!usernameRefusal.empty() || !passwordRefusal.empty()) {
                // OpenVPN cannot take them (qvOVPNCommandCredential.h). Refused unsent, as the
                // server refuses a wrong password: the attempt ends at once, and OpenVPN (which
                // would wait for credentials until the attempt's deadline) is told to end; the
                // FATAL it answers with is our own doing and raises nothing.
                QV_LOG_WARN(kLog, "Credentials for OpenVPN refused: the "
                                      << (usernameRefusal.empty() ? "password " + passwordRefusal
                                                                  : "user name " + usernameRefusal)
                                      << ".");
                {
                    Lock lock(mutex);
                    credentialsRefused = true;
                }
                authenticationFailed();
                sendCommand<Command::Signal>(Command::Signal::Term);
                return;
            }
            if (request.wantsUsername) {
                if (sendUsername) {
                    submitCommand(std::make_shared<Command::Username>(username));
                } else {
                    QV_LOG_WARN(kLog, "Username requested from OpenVPN, but not provided");
                }
            }
            if (request.wantsPassword) {
                if (sendPassword) {
                    submitCommand(std::make_shared<Command::Password>(password));
                } else {
                    QV_LOG_WARN(kLog, "Password requested from OpenVPN, but not provided");
                }
            }
            return;
        }
        case RealTime::PasswordRequest::VerificationFailed:
            authenticationFailed();
            return;
        case RealTime::PasswordRequest::Other:
            QV_LOG_WARN(kLog, "Unknown contents for PASSWORD message: " << RealTime::logSafePasswordText(text));
            return;
    }
}

}  // namespace qvOVPN
