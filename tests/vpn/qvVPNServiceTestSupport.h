#pragma once
// What the runner's tests share: a recorder of the runner's signals, and a fixture that hands
// the runner a connection whose OpenVPN is the scripted stand-in qvVPNFakeOpenVPN (its script
// sits in the configuration template; see qvVPNFakeOpenVPNMain.cpp) or any program named.
//
// Recorded events: "connected:<address>:<port>" "disconnected" "reconnecting" "stopped"
//                  "authfail" "fatal:<text>" "updateStarted" "updateError:<text>" (an update's
//                  events name the requester's connection, " for <n>", unless it is 0)
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvNETEndpoint.h"
#include "qvTESTEventLog.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvVPNService.h"

namespace qvVPNTest {

using Milliseconds = std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// The runner's signals as events (above); waits of 10 s.
class Recorder : public qvTEST::EventLog {
public:
    explicit Recorder(qvVPN::Service& service);
    Lines events() const { return all(); }

private:
    static std::string of(const qvVPN::Requester& requester);

    std::vector<boost::signals2::scoped_connection> connections_;
};

qvNET::Endpoint endpoint(const std::string& address, int port, int protocol);
// Every record, one a line, for a failure message.
std::string logText(const qvTEST::LogCapture& log);
// True when no process (not even a zombie) has the id any more.
bool processGone(pid_t pid, Milliseconds timeout = Milliseconds(2000));

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest();
    // The runner first: its shutdown joins the threads that may still be inside a slot of the
    // recorder.
    ~RunnerTest() override;

    // The connection's application information: OpenVPN is `program` (default: the fake), the
    // template holds `templateText`, the configuration goes to run/client.ovpn.
    qvAI::AppInfo connection(const std::string& templateText, const std::string& program = "");
    boost::filesystem::path configFile() const;
    // What the fake left next to the configuration. fakePid waits up to `wait` for the fake to
    // have written its process id (its first step; -1 when it has not).
    pid_t fakePid(Milliseconds wait = Milliseconds(30000)) const;
    Lines fakeReceived() const;
    std::string fakeFailure() const;
    Lines fakeArguments() const;
    // Lets a fake that holds ("#fake hold") connect.
    void releaseFake() const;

    qvTEST::LogCapture log;
    qvTEST::TempFolder temp;
    std::unique_ptr<qvVPN::Service> service;
    std::unique_ptr<Recorder> recorder;
};

// The credentials every fake case uses, and the lines the runner must write for them.
extern const qvVPN::Service::Credentials kCredentials;
extern const char kUserLine[];
extern const char kPasswordLine[];
// The fake's script for OpenVPN's opening up to CONNECTED.
std::string connectScript();

}  // namespace qvVPNTest
