#pragma once
// A real OpenVPN 2.6 server for tests, in a network namespace the rig makes.
//
//   client host                                   server namespace "qvrig<pid>n<k>s"
//   (this program's own namespace when it runs      veth 10.201.<k>.1/24
//    PRIVATE_NETWORK, else a namespace the rig       OpenVPN UDP 1194 (dev tun0, 10.202.<k>.0/24)
//    makes: "qvrig<pid>n<k>c")                       OpenVPN TCP  443 (dev tun1, 10.203.<k>.0/24)
//   veth 10.201.<k>.2/24   <------------------->     auth-user-pass-verify: one test account
//
// start() makes a PKI with the openssl command (EC P-256 CA and server certificate with CN
// "vpn-server", a tls-auth key), the namespaces and the veth pair, and runs two OpenVPN server
// processes; it returns when both logged "Initialization Sequence Completed". stop() (also
// run by the destructor) ends those servers, deletes the namespaces the rig made (which takes
// the veth pair and the tun devices with them) and removes the rig's folder. The rig never
// touches anything it did not make; addresses exist only inside its namespaces and, in a
// PRIVATE_NETWORK program, inside that program's own namespace.
//
// Use:
//     QV_REQUIRE_OPENVPN_RIG();                       // skips without root, netns, tun, programs
//     qvTEST::OpenVPNRig rig;
//     ASSERT_TRUE(rig.start()) << rig.error();
//     client config: OpenVPNRig::kClientTemplate, then remote rig.serverAddress()
//                    rig.port(Protocol::UDP) (or TCP; rig.endpoint(protocol) as an endpoint) and
//                    "ca" rig.caFile(); log in with rig.credentials().
//     one rig for a whole suite: SharedOpenVPNRig below.
//     run the client: ChildProcess::start(rig.clientCommand({"openvpn", "--config", ...}))
//     sockets the client must reach on its loopback (the management port): make them inside
//                    rig.runInClientNamespace([&] { driver = std::make_unique<ManagementDriver>(); });
//
// Nothing listens on other ports of serverAddress(): a TCP connection to port 444 there is
// refused at once (an unreachable server that fails fast).
//
// One thread uses a rig. Several rigs may run at once (each has its own subnets and names).
#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvNETEndpoint.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

namespace qvTEST {

class OpenVPNRig {
public:
    enum class Protocol { UDP, TCP };

    struct Credentials {
        std::string user;
        std::string password;
    };

    // What the servers do beyond the recipe. Set before start().
    struct ServerSettings {
        // Servers require "tls-auth <tlsAuthFile()> 0": clients need "tls-auth ta.key 1".
        bool tlsAuth = false;
        // Extra configuration lines for both servers ("auth SHA256", "data-ciphers ...").
        std::vector<std::string> extraLines;
        // The one account's user name ("qvtest" when empty); its password is made at start.
        std::string user;
    };

    // What the rig's servers need of a client beside its remote and CA lines: a client that
    // asks for credentials and checks the server's certificate name (the product's template
    // holds the same).
    static constexpr char kClientTemplate[] =
        "client\ndev tun\nnobind\nremote-cert-tls server\nverify-x509-name vpn-server name\n"
        "auth-user-pass\nauth-nocache\nverb 3\n";

    static constexpr int kUdpPort = 1194;
    static constexpr int kTcpPort = 443;
    static constexpr int kClosedTcpPort = 444;

    OpenVPNRig();
    explicit OpenVPNRig(const ServerSettings& settings);
    ~OpenVPNRig();
    OpenVPNRig(const OpenVPNRig&) = delete;
    OpenVPNRig& operator=(const OpenVPNRig&) = delete;

    // Empty when the machine can run the rig, else the reason to skip (root, network
    // namespaces, /dev/net/tun, the ip, openssl and OpenVPN programs).
    static std::string missing();

    // Sets everything up; false with error() telling what failed (everything made so far is
    // taken down again).
    bool start();
    void stop();
    const std::string& error() const { return error_; }

    // An outage: the server namespace's veth end goes down (false) or up again (true); the
    // servers keep running. False with error() when the link could not be changed.
    bool setServersReachable(bool reachable);
    // An outage the client host's link does not see: the server namespace drops what it would
    // send to the client host (false) or sends it again (true); every link stays up.
    bool setServersAnswering(bool answering);

    std::string serverAddress() const;  // the server namespace's veth address, "10.201.<k>.1"
    std::string clientAddress() const;  // the client host's veth address, "10.201.<k>.2"
    static int port(Protocol protocol) { return protocol == Protocol::UDP ? kUdpPort : kTcpPort; }
    // The server's endpoint for the protocol, at its port (or at `port` when not 0).
    qvNET::Endpoint endpoint(Protocol protocol, int port = 0) const;
    boost::filesystem::path caFile() const;       // the CA certificate clients must trust
    boost::filesystem::path tlsAuthFile() const;  // the tls-auth key (used with ServerSettings::tlsAuth)
    Credentials credentials() const;              // the one account the servers accept
    boost::filesystem::path folder() const;       // the rig's working folder (PKI, configs, logs)
    std::string serverLog(Protocol protocol) const;

    // The client host's namespace name; empty when it is this program's own namespace.
    const std::string& clientNamespace() const { return clientNamespace_; }
    // The command line that runs argv on the client host ("ip netns exec <ns> ..." or argv).
    std::vector<std::string> clientCommand(const std::vector<std::string>& argv) const;
    // Runs fn on a thread that joined the client host's namespace (directly when it is this
    // program's own). Sockets made there stay there. An exception fn throws reaches the
    // caller. False when the namespace cannot be joined.
    bool runInClientNamespace(const std::function<void()>& fn) const;

private:
    bool makePki();
    bool makeNetwork();
    bool startServer(Protocol protocol);
    bool waitForServers();
    bool ip(const std::vector<std::string>& arguments, const std::string& inNamespace);
    bool fail(const std::string& what);

    ServerSettings settings_;
    int number_;
    std::unique_ptr<TempFolder> folder_;
    std::string serverNamespace_;
    std::string clientNamespace_;
    bool madeServerNamespace_ = false;
    bool madeClientNamespace_ = false;
    std::unique_ptr<ChildProcess> servers_[2];
    std::string error_;
};

// One rig shared by the tests of a suite: the suite's SetUpTestSuite calls start, its
// TearDownTestSuite stop, and each test's SetUp skips with QV_REQUIRE_OPENVPN_RIG() (and
// QV_REQUIRE_PRIVATE_NETWORK() when asked for) and fails on error(). Reached like a pointer.
class SharedOpenVPNRig {
public:
    // Starts a rig when the machine can run one (and, with inPrivateNetwork, when this program
    // runs in a network namespace of its own, which is then the rig's client host).
    void start(bool inPrivateNetwork = false);
    void stop();
    const std::string& error() const { return error_; }
    explicit operator bool() const { return rig_ != nullptr; }  // a rig was started (maybe with an error)
    OpenVPNRig& operator*() const { return *rig_; }
    OpenVPNRig* operator->() const { return rig_.get(); }

private:
    std::unique_ptr<OpenVPNRig> rig_;
    std::string error_;
};

}  // namespace qvTEST

#define QV_REQUIRE_OPENVPN_RIG() QV_SKIP_IF_MISSING(::qvTEST::OpenVPNRig::missing())
