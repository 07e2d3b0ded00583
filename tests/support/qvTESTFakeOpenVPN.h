#pragma once
// A scripted stand-in for OpenVPN's side of the management conversation.
//
// OpenVPN runs as a management client: it connects to the service's line server and then
// sends real-time messages (">INFO:...", ">PASSWORD:Need 'Auth' username/password") and
// answers each command with one line. This class connects to 127.0.0.1:<port> like OpenVPN
// and plays a script of steps on a thread of its own, recording every line it receives, so a
// test can check the exact order of the commands the service writes.
//
//     qvTEST::FakeOpenVPN openvpn;
//     openvpn.send(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info")
//            .answer("state on", "SUCCESS: real-time state notification set to ON")
//            .close();
//     openvpn.start(port);
//     ASSERT_TRUE(openvpn.finished()) << openvpn.failure();
//
// Every step that waits (expect, answer, expectNothing, expectClosed, hold) has a time-out;
// the first step that fails ends the script and failure() names it. At the end of the script
// the connection is closed, as OpenVPN does when it exits.
//
// Threads: build the script, then start(); release() and the observers may be called from any
// thread while it plays. The object joins its thread when destroyed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvTEST {

class FakeOpenVPN {
public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kDefaultTimeout{5000};

    FakeOpenVPN() = default;
    ~FakeOpenVPN();
    FakeOpenVPN(const FakeOpenVPN&) = delete;
    FakeOpenVPN& operator=(const FakeOpenVPN&) = delete;

    // Script steps, played in the order given.
    FakeOpenVPN& send(const std::string& line);  // writes the line and "\r\n"
    FakeOpenVPN& expect(const std::string& line, Milliseconds timeout = kDefaultTimeout);
    FakeOpenVPN& answer(const std::string& command, const std::string& reply,
                        Milliseconds timeout = kDefaultTimeout);  // expect, then send
    FakeOpenVPN& expectNothing(Milliseconds during);  // no line may arrive meanwhile
    FakeOpenVPN& expectClosed(Milliseconds timeout = kDefaultTimeout);  // the peer closes; no line before
    FakeOpenVPN& hold(Milliseconds timeout = kDefaultTimeout);  // waits for release()
    FakeOpenVPN& close();  // closes the connection now (the rest of the script is not played)

    // OpenVPN's opening up to the credentials, as a real OpenVPN 2.6 sends it: INFO, the
    // credential request, then the replies to "state on" and "log on".
    FakeOpenVPN& playGreeting();
    // OpenVPN's usual opening up to the tunnel being up, as a real OpenVPN 2.6 sends it with
    // the replies in order: INFO, the credential request, then the replies to "state on",
    // "log on", the user name and the password lines given (as the service must write them),
    // then the state records up to CONNECTED.
    FakeOpenVPN& playConnect(const std::string& usernameLine, const std::string& passwordLine);
    // OpenVPN's answer to "signal SIGTERM": the reply, the EXITING state, then it closes.
    FakeOpenVPN& playTerminate(Milliseconds timeout = kDefaultTimeout);

    // Connects to 127.0.0.1:port (retrying while refused, up to the default time-out) and
    // plays the script on a thread of its own.
    void start(uint16_t port);
    void release();
    // Waits for the end of the script; true when it ended and every step passed.
    bool finished(Milliseconds timeout = Milliseconds(10000));
    std::string failure() const;            // the first failing step; empty when none failed
    std::vector<std::string> received() const;  // every line received, without "\r\n"
    bool waitForReceived(std::size_t count, Milliseconds timeout = kDefaultTimeout) const;

private:
    struct Step {
        enum Kind { Send, Expect, Answer, ExpectNothing, ExpectClosed, Hold, Close } kind;
        std::string line;
        std::string reply;
        Milliseconds timeout;
    };

    void play(uint16_t port);
    bool playStep(const Step& step);
    bool connectTo(uint16_t port);
    bool writeLine(const std::string& line);
    // Reads one line within the time-out. 1: a line, 0: time-out, -1: closed or error.
    int readLine(std::string& line, Milliseconds timeout);
    void fail(const std::string& why);

    std::vector<Step> script_;
    std::thread thread_;
    int socket_ = -1;
    std::string buffer_;  // bytes received and not yet taken as lines (play thread only)

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::vector<std::string> received_;
    std::string failure_;
    bool done_ = false;
    int releases_ = 0;
};

}  // namespace qvTEST
