// qvDMNLogFlood <connect|requests> <seconds>: a local user flooding the service (127.0.0.1:50505)
// with what makes it log, for as long as asked; tests run it as a user of the machine
// (setpriv).
//   connect   connects and closes, over and over, as any user can (the first time waiting for
//             the service to close); prints "connections <n>"
//   requests  as a member: on one connection after another (a new one every kRoundsPerConnection
//             rounds), a frame that is no document, an unknown command, and a perform-update
//             request naming paths of some kilobytes, whose refusal it reads; prints
//             "requests <n>" (the refusals it read)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "qvAPPCommands.h"
#include "qvAPPVPNApplication.h"
#include "qvIPCResponder.h"
#include "qvTESTSockets.h"
#include "qvVPNPerformUpdateCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundsPerConnection = 10;
// Two such paths and the document around them fit in one frame (8192 bytes).
constexpr std::size_t kLongName = 3500;

const uint16_t kPort = qvAPP::VPN::Application::kServicePort;

long connectAndClose(Clock::time_point until) {
    long count = 0;
    // The first connection stays until the service closes it, so that the service has looked
    // up its owner once however slowly it runs; the rest close at once.
    if (qvTEST::Socket first = qvTEST::connectLoopback(kPort); first.valid()) {
        first.waitForClose();
        ++count;
    }
    while (Clock::now() < until) {
        qvTEST::Socket client = qvTEST::connectLoopback(kPort);
        if (client.valid()) ++count;
    }
    std::cout << "connections " << count << std::endl;
    return count;
}

long requests(Clock::time_point until) {
    const std::string updater = "/tmp/" + std::string(kLongName, 'a') + "/updater";
    qvVPN::PerformUpdateCommand update;
    update.setInstallerPath(updater + "/update/installer/QVUpdInstaller.exe");
    update.setInstallerArgument(updater + "/IPA");
    const std::string updateFrame = qvTEST::frame(qvIPC::serializeToString(qvAPP::writeCommand, update));
    const std::string garbage = qvTEST::frame("this is no document\n");
    std::string unknown = qvIPC::serializeToString(qvAPP::writeCommand, update);
    unknown.replace(unknown.find("PerformUpdate"), 13, "PerformUpdatX");
    const std::string unknownFrame = qvTEST::frame(unknown);
    long count = 0;
    while (Clock::now() < until) {
        qvTEST::Socket client = qvTEST::connectLoopback(kPort);
        for (int round = 0; client.valid() && round < kRoundsPerConnection && Clock::now() < until; ++round) {
            std::string answer;
            if (!client.writeAll(garbage + unknownFrame + updateFrame) || !qvTEST::readFrame(client, answer)) break;
            ++count;
        }
    }
    std::cout << "requests " << count << std::endl;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    if ((mode != "connect" && mode != "requests") || seconds <= 0) {
        std::cerr << "usage: qvDMNLogFlood <connect|requests> <seconds>\n";
        return 2;
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    return (mode == "connect" ? connectAndClose(until) : requests(until)) > 0 ? 0 : 1;
}
