#include "qvJNYProduct.h"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "qvCORSha1.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"

namespace qvJNY {

namespace fs = boost::filesystem;

namespace {

// The device the web API registers for this machine; the rig's one account is its VPN login.
constexpr char kDeviceID[] = "DEV-0001";
// Started only when start creates a private Xvfb; missing() requires it to exist.
constexpr char kTrayProgram[] = "/usr/bin/trayer";
// Named in QT_QPA_GENERIC_PLUGINS, so Qt loads it from QT_PLUGIN_PATH into the client.
constexpr char kProbePlugin[] = "qvjourneyprobe";

// The accounts site's landing page, dressed as a page of the product's site: a user who has an
// account goes on in the client, whose onboarding ends on the site's finish page. The page's
// button, in the middle of the window (where a click on the web view lands), leads there.
constexpr char kLandingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Quenvar</title><style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body { position: relative; font-family: 'Open Sans', sans-serif; color: #3c3c3c; background: #f4f6f8; }
header { height: 64px; padding: 0 36px; display: flex; align-items: center; color: #fff;
         background: linear-gradient(90deg, #3ea5e4, #2a82c4); }
header .brand { font-size: 24px; font-weight: bold; letter-spacing: 0.5px; }
header nav { margin-left: auto; font-size: 14px; }
header nav span { margin-left: 28px; opacity: 0.9; }
.intro { position: absolute; left: 0; right: 0; bottom: calc(50% + 44px); text-align: center; }
.intro h1 { margin: 0 0 10px; font-size: 30px; font-weight: normal; color: #2f2f2f; }
.intro p { margin: 0; font-size: 16px; color: #666; }
a.account { position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%); width: 340px;
            padding: 15px 0; border-radius: 4px; background: #6cc46c; color: #fff; font-size: 16px;
            text-align: center; text-decoration: none; letter-spacing: 0.5px; }
.after { position: absolute; left: 0; right: 0; top: calc(50% + 40px); text-align: center; font-size: 14px; color: #777; }
.features { position: absolute; left: 0; right: 0; bottom: 64px; display: flex; justify-content: center; }
.features div { width: 240px; margin: 0 16px; text-align: center; font-size: 13px; color: #666; }
.features b { display: block; margin-bottom: 4px; font-size: 15px; color: #2a82c4; }
footer { position: absolute; left: 0; right: 0; bottom: 0; height: 40px; line-height: 40px; text-align: center;
         font-size: 12px; color: #999; border-top: 1px solid #e1e5e9; background: #fff; }
</style></head><body>
<header><span class="brand">Quenvar</span><nav><span>Plans</span><span>Help</span><span>Sign in</span></nav></header>
<div class="intro"><h1>Private and secure on every network</h1>
<p>Quenvar encrypts your connection and lets you choose where you browse from.</p></div>
<a class="account" href="/onboarding/finish">I ALREADY HAVE AN ACCOUNT</a>
<div class="after">Sign in from the Quenvar window. New here? Create a free account there.</div>
<div class="features"><div><b>Bank-grade encryption</b>Your data and identity stay yours.</div>
<div><b>Region switching</b>Reach the sites you love from anywhere.</div>
<div><b>Unlimited data</b>Upgrade and never think of limits again.</div></div>
<footer>&copy; Quenvar &middot; Terms of service &middot; Privacy</footer>
</body></html>)";

// Served at /onboarding/finish, the target of the landing page's button; finishOnboarding waits
// for the onboarding dialog to close after clicking there.
constexpr char kFinishPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quenvar</title></head>"
    "<body style=\"margin: 0; font-family: 'Open Sans', sans-serif; background: #f4f6f8; color: #3c3c3c\">"
    "<p style=\"margin-top: 240px; text-align: center; font-size: 20px\">Welcome to Quenvar: go on in the app.</p>"
    "</body></html>";

// Builds paths under the build tree, such as the test plugin folder passed as QT_PLUGIN_PATH.
std::string program(const std::string& relative) { return qvTEST::binaryDir() + "/" + relative; }

// Wraps HTML in a reply with an HTML content type; the other reply fields keep HttpReply's
// defaults.
qvTEST::HttpReply page(const std::string& html) {
    qvTEST::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = html;
    return reply;
}

}  // namespace

// Returns the first non-empty reason in a fixed order: root, private network, tun, OpenVPN, then
// the Xvfb and trayer executables. An empty result means every check passed.
std::string Product::missing() {
    for (const std::string& reason : {qvTEST::rootMissing(), qvTEST::privateNetworkMissing(), qvTEST::tunMissing(),
                                      qvTEST::OpenVPNRig::missing()}) {
        if (!reason.empty()) return reason;
    }
    if (!fs::exists("/usr/bin/Xvfb")) return qvTEST::PrivateXServer::kSkipReason;
    if (!fs::exists(kTrayProgram)) return "needs trayer (package trayer) as the desktop's tray";
    return "";
}

// The rig's server takes as user name the SHA-1 hex digest of kDeviceID, the same ID that
// /v2/register_device hands the client, so the client's VPN login matches.
Product::Product(const Options& options) : options_(options), rig_([] {
      qvTEST::OpenVPNRig::ServerSettings settings;
      settings.user = qvCOR::Sha1::hexDigest(kDeviceID);  // the user name the client sends for its device
      return settings;
  }()) {}

// The tray is terminated only if it was started (pid above zero), and the rig stops last. The
// remaining members are then destroyed in reverse declaration order, with the Xvfb and the temp
// folder among the last.
Product::~Product() {
    probe_.disconnect();
    client_.reset();
    service_.reset();
    if (tray_.pid() > 0) tray_.terminate();
    api_.reset();
    rig_.stop();
}

// Stores the reason and returns false, so callers can write return fail(...). Each call overwrites
// the previous error.
bool Product::fail(const std::string& what) {
    error_ = what;
    return false;
}

bool Product::start() {
    // An empty Options::display makes start run a private Xvfb. An empty display from that server
    // means it did not start, and its skip reason becomes the error.
    display_ = options_.display;
    if (display_.empty()) {
        x_ = std::make_unique<qvTEST::PrivateXServer>("1024x768x24");
        display_ = x_->display();
        if (display_.empty()) return fail(qvTEST::PrivateXServer::kSkipReason);
    }
    // A private display gets trayer as its desktop's tray; a desktop has its own.
    if (x_ && !tray_.start({"env", "DISPLAY=" + display_, kTrayProgram, "--edge", "top", "--align", "right", "--widthtype",
                      "request", "--height", "24", "--transparent", "false", "--tint", "0x303030"},
                     (temp_.path() / "trayer.out").string())) {
        // Reached only when x_ exists. With a caller's display, tray_ stays unstarted and the
        // destructor skips it.
        return fail("trayer did not start: " + tray_.error());
    }
    // The rig must run before serveWebAPI, which reads its server address and credentials.
    if (!startNetwork()) return false;
    try {
        api_ = std::make_unique<qvTEST::HttpStandIn>();
    } catch (const std::exception& e) {
        return fail(std::string("the HTTPS stand-in did not start: ") + e.what());
    }
    // Set before serveWebAPI, which writes devicePassword into the register_device reply.
    secrets_.apiToken = qvTEST::kReplyToken;
    secrets_.devicePassword = rig_.credentials().password;
    serveWebAPI();
    if (!installClient()) return false;
    // Nothing answers on 53/UDP, the first endpoint the client lists: move on after 2 s.
    service_ = std::make_unique<qvDMNTest::InstalledService>(rig_, "server-poll-timeout 2\n");
    if (!service_->start()) return fail(service_->error());
    return true;
}

bool Product::startNetwork() {
    if (!rig_.start()) return fail("the OpenVPN rig did not start: " + rig_.error());
    // The client sees a network with a default route (through the rig's server namespace),
    // and every address beyond loopback and the rig is unreachable at once (a routing rule
    // before the main table): the client's DNS checks and the web API's fallback addresses
    // fail at once, as on a network without Internet, instead of waiting for answers.
    std::string output;
    // The order matters: rule 100 sends the listed range to the main table before rule 101 rejects
    // everything else. The kernel's local rule comes first, so loopback still works.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ip", "route", "replace", "default", "via", rig_.serverAddress()},
          std::vector<std::string>{"ip", "rule", "add", "pref", "100", "to", "10.200.0.0/13", "lookup", "main"},
          std::vector<std::string>{"ip", "rule", "add", "pref", "101", "unreachable"}}) {
        // Stops at the first failing command and reports its output.
        if (qvTEST::ChildProcess::run(command, &output) != 0) return fail("the network was not made: " + output);
    }
    // The client's network watcher takes a link coming up for a change of the network: start
    // with the client host's end of the veth up.
    std::string address;
    // With -o each address is one line beginning with the interface index and name, so the second
    // field read below is the veth holding the client address.
    qvTEST::ChildProcess::run({"ip", "-o", "-4", "addr", "show", "to", rig_.clientAddress()}, &address);
    std::istringstream fields(address);
    std::string index, veth;
    fields >> index >> veth;
    // An empty name (no address found, or ip failed) fails at once. Otherwise the link is polled
    // until it shows both LOWER_UP and state UP, for up to 30 s.
    const bool up = !veth.empty() && waitFor([&veth] {
        std::string link;
        qvTEST::ChildProcess::run({"ip", "-o", "link", "show", "dev", veth}, &link);
        return link.find("LOWER_UP") != std::string::npos && link.find("state UP") != std::string::npos;
    }, 30s);
    return up || fail("the rig's veth did not come up");
}

void Product::serveWebAPI() {
    qvTEST::serveAccountRoutes(*api_);
    // The register reply hands out kDeviceID and the rig's real password, quoted by jsonString, so
    // the VPN login the client makes later is accepted.
    api_->setReply("/v2/register_device",
                   qvTEST::accountReply(R"({"device_id": ")" + std::string(kDeviceID) + R"(", "device_password": )" +
                                        qvTEST::jsonString(secrets_.devicePassword) + "}"));
    // Like the real web API, a device login opens a new session: its token differs from the
    // stored one (it still begins with the secret the log check looks for).
    qvTEST::HttpReply deviceLogin = qvTEST::accountReply(qvTEST::accountRouteData("/v2/device_login"));
    // Only Set-Cookie headers are rewritten; the rest of the stored device_login route data stays
    // as it is.
    for (auto& header : deviceLogin.headers) {
        if (header.first == "Set-Cookie") {
            header.second = std::string("api_session=") + qvTEST::kReplyToken + "-device; Path=/; HttpOnly; Secure";
        }
    }
    api_->setReply("/v2/device_login", deviceLogin);
    api_->setReply(qvTEST::kGeoListPath,
                   qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}, {"NL", "Netherlands"}, {"US", "United States"}})));
    qvTEST::DiscoveryReply discovery;
    // Only the first server entry's address is replaced, which points discovery at the rig; the
    // other fields keep DiscoveryReply's defaults.
    discovery.servers[0].ip = qvTEST::jsonString(rig_.serverAddress());
    discovery.config = "";  // the deployment's own CA and settings, no cipher settings
    api_->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(discovery.json()));
    api_->setReply("/onboarding", page(kLandingPage));
    api_->setReply("/onboarding/finish", page(kFinishPage));
    qvTEST::HttpReply probe;
    probe.body = "Microsoft NCSI";
    api_->setReply("/ncsi.txt", probe);
}

// The client as `cmake --install` installs it (README: "cmake --install build --component client").
bool Product::installClient() {
    // Installs into the temp folder, so each Product has its own copy; the install may take up to
    // 120 s.
    const fs::path prefix = temp_.path() / "client";
    std::string output;
    if (qvTEST::ChildProcess::run({QV_CMAKE_COMMAND, "--install", qvTEST::binaryDir(), "--component", "client",
                                   "--prefix", prefix.string()},
                                  &output, 120s) != 0) {
        return fail("the client did not install: " + output);
    }
    // What a deployment places beside the program for its web API.
    fs::copy_file(api_->caFile(), prefix / "root.pem");
    fs::copy_file(api_->caFile(), prefix / "cacert.pem");
    // The client's XDG folders live under user/, so its settings and logs start empty for each
    // Product, and logs() picks them up by the /user/ in their paths.
    for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/Desktop", "runtime"}) {
        fs::create_directories(temp_.path() / "user" / folder);
    }
    // owner_all alone gives mode 0700, the mode XDG runtime directories are expected to have.
    fs::permissions(temp_.path() / "user" / "runtime", fs::owner_all);
    return true;
}

std::vector<std::string> Product::clientCommand(const std::string& socket) const {
    const fs::path user = temp_.path() / "user";
    // env -u drops the caller's session bus and platform variables, so the client sees only the
    // given DISPLAY and no outside bus. The API host is given by IP and the accounts host as
    // localhost, on the same HTTPS port.
    return {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "QT_QPA_PLATFORM",
            "DISPLAY=" + display_,
            "HOME=" + (user / "home").string(),
            "XDG_CONFIG_HOME=" + (user / "home/.config").string(),
            "XDG_DATA_HOME=" + (user / "home/.local/share").string(),
            "XDG_CACHE_HOME=" + (user / "home/.cache").string(),
            "XDG_RUNTIME_DIR=" + (user / "runtime").string(),
            "QV_SYSTEM_DATA_FOLDER=" + service_->dataFolder().string(),
            "QV_API_HOST=127.0.0.1:" + std::to_string(api_->httpsPort()),
            "QV_ACCOUNTS_HOST=localhost:" + std::to_string(api_->httpsPort()),
            "QV_CONNECTIVITY_TEST_HOST=127.0.0.1:" + std::to_string(api_->httpPort()),
            "QT_PLUGIN_PATH=" + program("tests/plugins"),
            std::string("QT_QPA_GENERIC_PLUGINS=") + kProbePlugin,
            "QV_PROBE_SOCKET=" + socket,
            "QV_PROBE_CA=" + api_->caFile(),
            (temp_.path() / "client" / "bin" / "QuenvarVPN").string()};
}

bool Product::startClient() {
    probe_.disconnect();
    // Each start takes a fresh number: the second client, for example, uses probe2 and
    // client2.out. A restarted client therefore never meets an old socket or overwrites an old
    // log.
    const std::string number = std::to_string(++clients_);
    const std::string socket = (temp_.path() / ("probe" + number)).string();
    client_ = std::make_unique<qvTEST::ChildProcess>();
    if (!client_->start(clientCommand(socket), (temp_.path() / ("client" + number + ".out")).string())) {
        return fail("the client did not start: " + client_->error());
    }
    // Failure appends logs() to show why the probe never answered.
    if (!probe_.connect(socket, 30s)) return fail("the client's probe did not answer\n" + logs());
    return true;
}

int Product::secondStart() {
    // Shares the clients_ numbering with startClient, so its socket and output file never collide
    // with the running client's.
    const std::string number = std::to_string(++clients_);
    qvTEST::ChildProcess second;
    if (!second.start(clientCommand((temp_.path() / ("probe" + number)).string()),
                      (temp_.path() / ("client" + number + ".out")).string())) {
        return -1;
    }
    return second.wait(30s) ? second.exitCode() : -1;
}

bool Product::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so a condition that already holds returns at
    // once, and a zero time-out gives exactly one check.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool Product::waitForPage(const std::string& page, std::chrono::milliseconds timeout) {
    // A late ask returns "(no answer yet)", which never equals a page name, so a busy GUI thread
    // just costs another poll.
    return waitFor([&] { return probe_.ask("page") == page; }, timeout);
}

bool Product::windowShown(const std::string& name) {
    std::istringstream windows(probe_.ask("windows"));
    std::string window;
    while (windows >> window) {
        // Each entry of the answer is class/name. For "qvUI::OnboardingDialog/x", the name
        // "qvUI::OnboardingDialog" matches by prefix and "x" matches by the part after the first
        // slash. An entry without a slash is compared whole, since npos + 1 is 0.
        if (window.compare(0, name.size() + 1, name + "/") == 0 || window.substr(window.find('/') + 1) == name) return true;
    }
    return false;
}

std::string Product::picture(const std::string& name) {
    // Without Options::pictures, no file is written and the probe is not asked.
    if (options_.pictures.empty()) return "";
    fs::create_directories(options_.pictures);
    const std::string file = (options_.pictures / ("journey-" + name + ".png")).string();
    // The probe writes the file itself. Any answer but "ok", including a late one or "(no probe)",
    // gives an empty path.
    return probe_.ask("grab " + file) == "ok" ? file : "";
}

bool Product::finishOnboarding() {
    // The web view's click lands mid-window, where the landing page places its button. Success
    // means the onboarding dialog has left the visible windows.
    return probe_.ask("click qvUI::OnboardingWebView") == "ok" &&
           waitFor([this] { return !windowShown("qvUI::OnboardingDialog"); }, 30s);
}

bool Product::signIn() {
    // Clicks loginButton only when not already on loginPage, then waits for that page.
    if (probe_.ask("page") != "loginPage") {
        if (probe_.ask("click loginButton") != "ok" || !waitForPage("loginPage", 30s)) return false;
    }
    // The idle button text is read before the click, so the wait can notice the button turning
    // busy even if the page has not moved yet.
    const std::string idle = probe_.ask("text login_signin_btn");
    return probe_.ask("type email_edit " + secrets_.email) == "ok" &&
           probe_.ask("type password_edit " + secrets_.password) == "ok" && probe_.ask("click login_signin_btn") == "ok" &&
           waitFor([&] { return probe_.ask("page") != "loginPage" || probe_.ask("text login_signin_btn") != idle; }, 30s);
}

int Product::serviceLines(const std::string& text) const {
    const std::string log = qvTEST::TempFolder::read(service_->dataFolder() / "QuenvarService" / "QuenvarService.log");
    int count = 0;
    // Counts non-overlapping matches, because searching resumes after each one: "aa" in "aaa"
    // counts once.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

std::string Product::logs() const {
    // Starts with the service's log, then appends every run log whose path holds /user/ or client,
    // each behind a "--- <path>" header.
    std::string text = service_ ? service_->log() : std::string();
    for (const std::string& file : logsHolding("")) {
        if (file.find("/user/") != std::string::npos || file.find("client") != std::string::npos) {
            text += "\n--- " + file + "\n" + qvTEST::TempFolder::read(file);
        }
    }
    return text;
}

std::vector<std::string> Product::logsHolding(const std::string& text) const {
    // A log: a file with "log" in its name, or what a program printed (".out").
    const auto isLog = [](const fs::path& file) {
        std::string name = file.filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        // The name is compared in lower case, so names like Service.LOG count; any .out file
        // counts as a program's printed output.
        return name.find("log") != std::string::npos || file.extension() == ".out";
    };
    std::vector<fs::path> roots = {temp_.path()};
    // The service data folder's parent is searched as well, which takes in the service's log and
    // what it printed.
    if (service_) roots.push_back(service_->dataFolder().parent_path());  // its log, what it printed
    std::vector<std::string> files;
    for (const fs::path& root : roots) {
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            // Skipping the install prefix's subtree keeps the client's programs, even ones with
            // "log" in their names, out of the result.
            if (it->path() == temp_.path() / "client") {  // the installed client: programs, no logs
                it.disable_recursion_pending();
                continue;
            }
            // symlink_status keeps symbolic links out; only regular files pass.
            if (!fs::is_regular_file(it->symlink_status()) || !isLog(it->path())) continue;
            // An empty text keeps every log. Otherwise each candidate is read whole and kept if it
            // contains the text.
            if (text.empty() || qvTEST::TempFolder::read(it->path()).find(text) != std::string::npos) {
                files.push_back(it->path().string());
            }
        }
    }
    // Sorted, so the result's order does not depend on directory iteration.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace qvJNY
