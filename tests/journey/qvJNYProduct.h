#pragma once
// qvJNY::Product: the whole product on one machine, as the journey test and the demo run it.
//
//   X display          a private Xvfb (1024x768) with trayer as the desktop's tray, or the
//                      caller's display (and its desktop's tray)
//   web API + site     the HTTPS stand-in: the web API at 127.0.0.1:<port> (account calls, the
//                      region list, discovery naming the rig's servers, usage), the accounts
//                      site's onboarding page at localhost:<port>, the reachability probe's
//                      /ncsi.txt over plain HTTP
//   VPN servers        the OpenVPN rig (two servers, UDP and TCP) in a namespace of its own,
//                      reached over its veth, the client's default route; beyond the rig
//                      every address is unreachable at once (no DNS, no Internet)
//   QuenvarService     an installed copy (qvDMNTestService.h) with the rig's CA
//   QuenvarVPN         an installed copy of the client: <prefix>/bin/QuenvarVPN beside the
//                      tray tools, the build's resources, and root.pem holding the stand-in's
//                      CA (what a deployment places there for its web API); its user's home,
//                      configuration and data in the product's folder. Qt loads the probe
//                      plugin into it (qvJNYProbe.cpp), through which the test sees and uses
//                      its windows, menus and tray icon.
//
// Everything listens on loopback or inside the rig's namespaces: the caller runs in a network
// namespace of its own (the test main's PRIVATE_NETWORK, or the demo's unshare). Needs root.
// One thread uses a product. The destructor ends every program it started.
#include <boost/filesystem/path.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvDMNTestService.h"
#include "qvJNYProbeClient.h"
#include "qvTESTChildProcess.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTOpenVPNRig.h"
#include "qvTESTPrivateXServer.h"
#include "qvTESTTempFolder.h"

namespace qvJNY {

using namespace std::chrono_literals;

// The test account's secrets: none may reach a log.
struct Secrets {
    std::string email = "journey@example.com";
    std::string password = "Jrny-pass-4417";
    std::string apiToken;        // the web API's session token
    std::string devicePassword;  // the VPN password of the device the web API registers
};

class Product {
public:
    struct Options {
        std::string display;               // empty: a private Xvfb
        boost::filesystem::path pictures;  // screenshots; empty: none
    };

    // Empty when the machine can run the product, else why not (root, namespaces, tun,
    // OpenVPN, Xvfb, trayer).
    static std::string missing();

    explicit Product(const Options& options);
    ~Product();
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    // The display, the tray, the rig, the stand-ins and the service; false with error().
    bool start();
    const std::string& error() const { return error_; }

    // Starts a client (another copy each time) and connects to its probe.
    bool startClient();
    ProbeClient& probe() { return probe_; }
    qvTEST::ChildProcess& client() { return *client_; }
    // Starts one more copy while the client runs and returns its exit code (-1: no end).
    int secondStart();

    // Polls the condition every 100 ms until it holds or the time-out passes.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s);
    bool waitForPage(const std::string& page, std::chrono::milliseconds timeout = 30s);
    bool windowShown(const std::string& name);  // a visible top-level window of that class or name

    // Writes <pictures>/journey-<name>.png of the whole screen; the path, or "" when not kept.
    std::string picture(const std::string& name);

    // What the user does.
    bool finishOnboarding();  // clicks the landing page's link to the finish page
    // Types the account on the sign-in page and clicks SIGN IN; true once the click shows (the
    // button is busy, or the page has moved on), so that a picture taken then shows it.
    bool signIn();

    // The service's log lines holding the text, OpenVPN processes of the service.
    int serviceLines(const std::string& text) const;
    int openVPNProcesses() const { return service_->openVPNProcesses(); }
    // The client's and the service's logs, and what both programs printed.
    std::string logs() const;
    // The log files of the run (the client's, the service's, what every program printed) that
    // hold the text; every one of them for an empty text.
    std::vector<std::string> logsHolding(const std::string& text) const;

    const Secrets& secrets() const { return secrets_; }
    qvTEST::HttpStandIn& api() { return *api_; }
    qvTEST::OpenVPNRig& rig() { return rig_; }
    const std::string& display() const { return display_; }

private:
    bool fail(const std::string& what);
    bool startNetwork();
    void serveWebAPI();
    bool installClient();
    std::vector<std::string> clientCommand(const std::string& socket) const;

    Options options_;
    qvTEST::TempFolder temp_;
    std::unique_ptr<qvTEST::PrivateXServer> x_;
    std::string display_;
    qvTEST::ChildProcess tray_;
    qvTEST::OpenVPNRig rig_;
    std::unique_ptr<qvTEST::HttpStandIn> api_;
    std::unique_ptr<qvDMNTest::InstalledService> service_;
    std::unique_ptr<qvTEST::ChildProcess> client_;
    ProbeClient probe_;
    int clients_ = 0;
    Secrets secrets_;
    std::string error_;
};

}  // namespace qvJNY
