// qvVPNFakeOpenVPN: a program the VPN runner launches in place of OpenVPN. It takes OpenVPN's
// command line, connects to the management port named by "--management <address> <port>" and
// plays a script taken from the configuration file "--config" names (relative to "--cd"), so a
// test writes the script into the configuration template it hands the runner.
//
// Script lines in the configuration (anything else is ignored, as OpenVPN's lines are):
//     #fake send <line>                       writes the line
//     #fake expect <line>                     the next line received must be this one
//     #fake answer <command> => <reply>       expect the command, then send the reply
//     #fake connect <user line> => <password line>
//                                             OpenVPN's opening up to CONNECTED
//     #fake terminate                         answer "signal SIGTERM", EXITING, close
//     #fake nothing <ms>                      no line may arrive meanwhile
//     #fake closed                            the service closes the connection
//     #fake close                             close now
//     #fake hold                              connect only once "<config>.go" exists (30 s at most)
//     #fake noconnect                         never connect: sleep until killed (60 s at most)
//     #fake exit <code>                       the exit code when the script passed (default 0)
// A script that fails exits with 3. Next to the configuration file the program leaves
// "<config>.pid" (its process id, written first), "<config>.argv" (one argument a line) and,
// at the end, "<config>.received" (every line received) and "<config>.failure".
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvTESTFakeOpenVPN.h"

namespace {

using Milliseconds = std::chrono::milliseconds;

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Splits "a => b".
bool splitPair(const std::string& text, std::string& first, std::string& second) {
    const std::string::size_type arrow = text.find(" => ");
    if (arrow == std::string::npos) return false;
    first = text.substr(0, arrow);
    second = text.substr(arrow + 4);
    return true;
}

void writeLines(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string cd, config;
    int port = 0;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--cd" && i + 1 < arguments.size()) cd = arguments[i + 1];
        if (arguments[i] == "--config" && i + 1 < arguments.size()) config = arguments[i + 1];
        if (arguments[i] == "--management" && i + 2 < arguments.size()) port = std::stoi(arguments[i + 2]);
    }
    if (!config.empty() && config[0] != '/' && !cd.empty()) config = cd + "/" + config;
    if (config.empty() || port == 0) {
        std::cerr << "qvVPNFakeOpenVPN: needs --config and --management\n";
        return 2;
    }
    { std::ofstream(config + ".pid", std::ios::trunc) << ::getpid() << "\n"; }
    writeLines(config + ".argv", arguments);

    qvTEST::FakeOpenVPN openvpn;
    int exitCode = 0;
    bool hold = false;
    bool connect = true;
    std::ifstream in(config);
    std::string line;
    while (std::getline(in, line)) {
        if (!startsWith(line, "#fake ")) continue;
        std::istringstream words(line.substr(6));
        std::string verb;
        words >> verb;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        std::string first, second;
        if (verb == "send") {
            openvpn.send(rest);
        } else if (verb == "expect") {
            openvpn.expect(rest);
        } else if (verb == "answer" && splitPair(rest, first, second)) {
            openvpn.answer(first, second);
        } else if (verb == "connect" && splitPair(rest, first, second)) {
            openvpn.playConnect(first, second);
        } else if (verb == "terminate") {
            openvpn.playTerminate();
        } else if (verb == "nothing") {
            openvpn.expectNothing(Milliseconds(std::stoi(rest)));
        } else if (verb == "closed") {
            openvpn.expectClosed();
        } else if (verb == "close") {
            openvpn.close();
        } else if (verb == "hold") {
            hold = true;
        } else if (verb == "noconnect") {
            connect = false;
        } else if (verb == "exit") {
            exitCode = std::stoi(rest);
        } else {
            std::cerr << "qvVPNFakeOpenVPN: bad script line: " << line << "\n";
            return 2;
        }
    }
    if (!connect) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return exitCode;
    }
    const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hold && ::access((config + ".go").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < holdEnd) {
        std::this_thread::sleep_for(Milliseconds(10));
    }
    openvpn.start(static_cast<uint16_t>(port));
    const bool passed = openvpn.finished(Milliseconds(30000));
    writeLines(config + ".received", openvpn.received());
    writeLines(config + ".failure", {openvpn.failure()});
    return passed ? exitCode : 3;
}
