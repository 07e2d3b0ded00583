/*
 * Builds a throwaway OpenVPN network: start checks the machine once per process, then makes a
 * temporary folder, a CA and a server certificate, a user-check script, and a server network
 * namespace linked by a veth pair to the client side, then starts a UDP and a TCP OpenVPN server
 * there and waits until both logs report initialization. Each step returns false through fail,
 * which records the error and calls stop, so a half-built rig is torn down at once. The client
 * side is this program's own namespace when privateNetworkMissing() reports nothing, and a second
 * namespace otherwise. SharedOpenVPNRig holds one rig for many tests.
 */
#include "qvTESTOpenVPNRig.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include "qvCORSettings.h"

namespace qvTEST {
namespace {

namespace fs = boost::filesystem;

constexpr auto kServerStartTimeout = std::chrono::seconds(15);
constexpr char kTestUser[] = "qvtest";

// Counts the rigs made in this process; taken modulo 250 it gives each rig its address octet and
// its names.
std::atomic<int> gRigCounter{0};

std::string openvpnProgram() { return qvCOR::setting(qvCOR::Setting::OpenVPNBinary); }

// Twelve random bytes become 24 lowercase hex digits after "pw", two per byte, so 0xa7 gives "a7".
std::string randomPassword() {
    unsigned char bytes[12] = {};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "pw";
    for (const unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Walks back until count + 1 newlines have been passed, or to the start of the text: "a\nb\nc\n"
// with count 1 gives "\nc\n".
std::string lastLines(const std::string& text, size_t count) {
    size_t position = text.size();
    for (size_t found = 0; position > 0 && found <= count; --position) {
        if (text[position - 1] == '\n') ++found;
    }
    return text.substr(position);
}

// Returns the first missing requirement as a skip reason, or an empty string when all are present;
// the probe namespace is deleted whether or not exec worked.
std::string probeMachine() {
    std::string reason = rootMissing();
    if (!reason.empty()) return reason;
    reason = tunMissing();
    if (!reason.empty()) return reason;
    if (::access(openvpnProgram().c_str(), X_OK) != 0)
        return "needs OpenVPN at \"" + openvpnProgram() + "\" (package openvpn; QV_OPENVPN_BINARY)";
    std::string output;
    if (ChildProcess::run({"openssl", "version"}, &output) != 0) return "needs the openssl command (package openssl)";
    if (ChildProcess::run({"ip", "-V"}, &output) != 0) return "needs the ip command (package iproute2)";
    const std::string probe = "qvprobe" + std::to_string(::getpid());
    if (ChildProcess::run({"ip", "netns", "add", probe}, &output) != 0)
        return "needs network namespaces (ip netns add failed: " + output + ")";
    // The servers run through "ip netns exec", which also needs a mount namespace.
    const int exec = ChildProcess::run({"ip", "netns", "exec", probe, "true"}, &output);
    ChildProcess::run({"ip", "netns", "del", probe});
    if (exec != 0) return "needs ip netns exec (it failed: " + output + ")";
    return "";
}

}  // namespace

OpenVPNRig::OpenVPNRig() : OpenVPNRig(ServerSettings()) {}

OpenVPNRig::OpenVPNRig(const ServerSettings& settings) : settings_(settings), number_(gRigCounter++ % 250) {}

OpenVPNRig::~OpenVPNRig() { stop(); }

// A function-local static, so the machine is probed once per process and each later call returns
// the same reason.
std::string OpenVPNRig::missing() {
    static const std::string reason = probeMachine();
    return reason;
}

std::string OpenVPNRig::serverAddress() const { return "10.201." + std::to_string(number_) + ".1"; }
qvNET::Endpoint OpenVPNRig::endpoint(Protocol protocol, int port) const {
    return qvNET::Endpoint(qvNET::IPv4Address::fromString(serverAddress()), port != 0 ? port : OpenVPNRig::port(protocol),
                           protocol == Protocol::UDP ? qvNET::Endpoint::kProtocolUDP : qvNET::Endpoint::kProtocolTCP);
}
std::string OpenVPNRig::clientAddress() const { return "10.201." + std::to_string(number_) + ".2"; }
fs::path OpenVPNRig::folder() const { return folder_ ? folder_->path() : fs::path(); }
fs::path OpenVPNRig::caFile() const { return folder() / "ca.crt"; }
fs::path OpenVPNRig::tlsAuthFile() const { return folder() / "ta.key"; }

// The password is read from the rig's folder, so it is empty before start and after stop.
OpenVPNRig::Credentials OpenVPNRig::credentials() const {
    return {settings_.user.empty() ? std::string(kTestUser) : settings_.user,
            folder_ ? TempFolder::read(folder() / "password") : std::string()};
}

std::string OpenVPNRig::serverLog(Protocol protocol) const {
    return TempFolder::read(folder() / (protocol == Protocol::UDP ? "server-udp.log" : "server-tcp.log"));
}

// Always returns false, so a step can end with return fail(...); the stop it calls undoes whatever
// start had made so far.
bool OpenVPNRig::fail(const std::string& what) {
    error_ = what;
    stop();
    return false;
}

bool OpenVPNRig::start() {
    error_.clear();
    const std::string reason = missing();
    if (!reason.empty()) return fail(reason);
    try {
        folder_ = std::make_unique<TempFolder>();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Example: pid 1234 and number 3 give the namespace qvrig1234n3s and, when one is needed,
    // qvrig1234n3c.
    const std::string tag = "qvrig" + std::to_string(::getpid()) + "n" + std::to_string(number_);
    serverNamespace_ = tag + "s";
    clientNamespace_ = privateNetworkMissing().empty() ? std::string() : tag + "c";
    // Stops at the first failing step, which has already called fail.
    return makePki() && makeNetwork() && startServer(Protocol::UDP) && startServer(Protocol::TCP) && waitForServers();
}

bool OpenVPNRig::makePki() {
    const fs::path dir = folder();
    const std::string ec[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // folder_->write runs while this list is built, so server.ext exists before the x509 step
    // reads it.
    const std::vector<std::vector<std::string>> commands = {
        {"openssl", "req", "-x509", ec[0], ec[1], ec[2], ec[3], ec[4], "-days", "3", "-keyout", (dir / "ca.key").string(),
         "-out", (dir / "ca.crt").string(), "-subj", "/CN=Test VPN CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", ec[0], ec[1], ec[2], ec[3], ec[4], "-keyout", (dir / "server.key").string(), "-out",
         (dir / "server.csr").string(), "-subj", "/CN=vpn-server"},
        {"openssl", "x509", "-req", "-in", (dir / "server.csr").string(), "-CA", (dir / "ca.crt").string(), "-CAkey",
         (dir / "ca.key").string(), "-CAcreateserial", "-days", "3", "-out", (dir / "server.crt").string(), "-extfile",
         folder_->write("server.ext",
                        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyAgreement\n"
                        "extendedKeyUsage=serverAuth\n")
             .string()},
        {openvpnProgram(), "--genkey", "secret", (dir / "ta.key").string()},
    };
    for (const auto& command : commands) {
        std::string output;
        // command[1] names the step: "req" for the first two, then "x509" or "--genkey".
        if (ChildProcess::run(command, &output) != 0) return fail("PKI step \"" + command[1] + "\" failed: " + output);
    }

    // The account check: OpenVPN passes a file with the user name and the password on its
    // first two lines; exit code 0 accepts.
    folder_->write("password", randomPassword());
    // The script reads the password file at each check, so the file must stay while the servers
    // run; the user name is placed between shell double quotes, and 0700 makes the script
    // executable.
    const fs::path script = folder_->write(
        "check-user.sh", "#!/bin/sh\n{ IFS= read -r user; IFS= read -r password; } < \"$1\" || exit 1\n"
                         "[ \"$user\" = \"" + credentials().user + "\" ] && [ \"$password\" = \"$(cat '" +
                             (dir / "password").string() + "')\" ]\n");
    ::chmod(script.c_str(), 0700);
    fs::create_directories(dir / "tmp");
    ::chmod((dir / "tmp").c_str(), 0700);
    return true;
}

// An empty namespace runs ip in the current one; any failure goes through fail, so it stops the
// whole rig, also when it comes from setServersReachable or setServersAnswering(false).
bool OpenVPNRig::ip(const std::vector<std::string>& arguments, const std::string& inNamespace) {
    std::vector<std::string> command = {"ip"};
    if (!inNamespace.empty()) command.insert(command.end(), {"-n", inNamespace});
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    if (ChildProcess::run(command, &output) == 0) return true;
    std::string text;
    for (const std::string& part : command) text += part + " ";
    return fail("\"" + text + "\" failed: " + output);
}

// The veth ends of rig number n of this process: "qv<pid>c<n>" on the client host, "qv<pid>s<n>".
static std::string linkName(char side, int number) {
    // Example: pid 1234 and number 3 give qv1234c3 and qv1234s3.
    return "qv" + std::to_string(::getpid()) + side + std::to_string(number);
}

bool OpenVPNRig::makeNetwork() {
    // Each made flag is set right after its add succeeds, so stop deletes exactly the namespaces
    // that exist, even when a later step fails.
    if (!ip({"netns", "add", serverNamespace_}, "")) return false;
    madeServerNamespace_ = true;
    if (!clientNamespace_.empty()) {
        if (!ip({"netns", "add", clientNamespace_}, "")) return false;
        madeClientNamespace_ = true;
    }
    const std::string clientLink = linkName('c', number_);
    const std::string serverLink = linkName('s', number_);
    // Made from the client host, so in a PRIVATE_NETWORK program its end is in the program's
    // own namespace; deleting the server namespace deletes both ends.
    return ip({"link", "add", clientLink, "type", "veth", "peer", "name", serverLink, "netns", serverNamespace_},
              clientNamespace_) &&
           ip({"addr", "add", serverAddress() + "/24", "dev", serverLink}, serverNamespace_) &&
           ip({"link", "set", serverLink, "up"}, serverNamespace_) && ip({"link", "set", "lo", "up"}, serverNamespace_) &&
           ip({"addr", "add", clientAddress() + "/24", "dev", clientLink}, clientNamespace_) &&
           ip({"link", "set", clientLink, "up"}, clientNamespace_) && ip({"link", "set", "lo", "up"}, clientNamespace_);
}

bool OpenVPNRig::setServersReachable(bool reachable) {
    return ip({"link", "set", linkName('s', number_), reachable ? "up" : "down"}, serverNamespace_);
}

bool OpenVPNRig::setServersAnswering(bool answering) {
    // A blackhole route to the client in the server namespace drops the servers' replies while the
    // link stays up; replace lets it be set again without error.
    if (!answering) return ip({"route", "replace", "blackhole", clientAddress() + "/32"}, serverNamespace_);
    // Taking away a route that is not there changes nothing.
    ChildProcess::run({"ip", "-n", serverNamespace_, "route", "del", "blackhole", clientAddress() + "/32"});
    return true;
}

bool OpenVPNRig::startServer(Protocol protocol) {
    const bool udp = protocol == Protocol::UDP;
    const fs::path dir = folder();
    std::ostringstream config;
    // UDP uses tun0 and the pool 10.202.n.0/24, TCP uses tun1 and 10.203.n.0/24, so both servers
    // share one namespace without clashing; script-security 2 lets OpenVPN run the check script.
    config << "local " << serverAddress() << "\n"
           << "port " << port(protocol) << "\n"
           << "proto " << (udp ? "udp" : "tcp-server") << "\n"
           << "dev " << (udp ? "tun0" : "tun1") << "\ndev-type tun\ntopology subnet\n"
           << "server 10." << (udp ? 202 : 203) << "." << number_ << ".0 255.255.255.0\n"
           << "ca " << (dir / "ca.crt").string() << "\ncert " << (dir / "server.crt").string() << "\nkey "
           << (dir / "server.key").string() << "\n"
           << "dh none\nverify-client-cert none\nusername-as-common-name\nscript-security 2\n"
           << "auth-user-pass-verify " << (dir / "check-user.sh").string() << " via-file\n"
           << "tmp-dir " << (dir / "tmp").string() << "\n"
           << "keepalive 10 60\npersist-key\nverb 3\n";
    // Key direction 0 is the server's side of the shared ta.key.
    if (settings_.tlsAuth) config << "tls-auth " << tlsAuthFile().string() << " 0\n";
    for (const std::string& line : settings_.extraLines) config << line << "\n";
    const std::string name = udp ? "server-udp" : "server-tcp";
    const fs::path configFile = folder_->write(name + ".conf", config.str());

    // Index 0 holds the UDP server and 1 the TCP server, as waitForServers expects.
    auto& server = servers_[udp ? 0 : 1];
    server = std::make_unique<ChildProcess>();
    if (!server->start({"ip", "netns", "exec", serverNamespace_, openvpnProgram(), "--config", configFile.string()},
                       (dir / (name + ".log")).string())) {
        return fail("cannot start the " + name + ": " + server->error());
    }
    return true;
}

bool OpenVPNRig::waitForServers() {
    // Polls both logs every 10 ms for up to 15 seconds; a server that ends before its log shows
    // the completion line fails the rig with the last lines of that log.
    const auto deadline = std::chrono::steady_clock::now() + kServerStartTimeout;
    for (;;) {
        bool ready = true;
        for (const Protocol protocol : {Protocol::UDP, Protocol::TCP}) {
            const std::string log = serverLog(protocol);
            if (log.find("Initialization Sequence Completed") != std::string::npos) continue;
            ready = false;
            if (!servers_[protocol == Protocol::UDP ? 0 : 1]->running())
                return fail("an OpenVPN server ended while starting:\n" + lastLines(log, 15));
        }
        if (ready) return true;
        if (std::chrono::steady_clock::now() >= deadline) return fail("the OpenVPN servers did not start in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void OpenVPNRig::stop() {
    for (auto& server : servers_) {
        if (server) server->terminate();
        server.reset();
    }
    // In this program's own namespace the veth end goes now: a namespace's devices are only
    // destroyed some time after the namespace is deleted.
    if (madeServerNamespace_ && clientNamespace_.empty()) ChildProcess::run({"ip", "link", "del", linkName('c', number_)});
    if (madeClientNamespace_) ChildProcess::run({"ip", "netns", "del", clientNamespace_});
    if (madeServerNamespace_) ChildProcess::run({"ip", "netns", "del", serverNamespace_});
    // Clearing the flags makes a second stop, such as the destructor's after fail, delete nothing
    // again.
    madeClientNamespace_ = madeServerNamespace_ = false;
    folder_.reset();
}

// Without a client namespace the command runs unchanged in this program's namespace.
std::vector<std::string> OpenVPNRig::clientCommand(const std::vector<std::string>& argv) const {
    if (clientNamespace_.empty()) return argv;
    std::vector<std::string> command = {"ip", "netns", "exec", clientNamespace_};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// setns acts on the calling thread, so a new thread joins the client namespace and the caller's
// namespace is left as it was; the handle is the file ip netns add places under /run/netns.
// Returns false without running fn when that file cannot be opened or setns fails; an exception
// from fn is rethrown here after the join.
bool OpenVPNRig::runInClientNamespace(const std::function<void()>& fn) const {
    if (clientNamespace_.empty()) {
        fn();
        return true;
    }
    bool joined = false;
    std::exception_ptr thrown;
    std::thread worker([&] {
        const int fd = ::open(("/run/netns/" + clientNamespace_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        joined = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (!joined) return;
        try {
            fn();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    worker.join();
    if (thrown) std::rethrow_exception(thrown);
    return joined;
}

void SharedOpenVPNRig::start(bool inPrivateNetwork) {
    // When the machine lacks a requirement, or a private network is asked for and missing, no rig
    // is made and error_ is left as it was.
    if (!OpenVPNRig::missing().empty() || (inPrivateNetwork && !privateNetworkMissing().empty())) return;
    rig_ = std::make_unique<OpenVPNRig>();
    if (!rig_->start()) error_ = rig_->error();
}

// Destroying the rig runs its stop.
void SharedOpenVPNRig::stop() {
    rig_.reset();
    error_.clear();
}

}  // namespace qvTEST
