// An update end to end: the client's own updater checks the update API (the HTTPS stand-in),
// downloads, unpacks and verifies the package, writes the parameter file and starts the update
// monitor from it; the real QuenvarService, asked to perform the update, runs only its own
// staged and verified copy as root, with a parameter file of its own. What it cannot verify runs
// nothing and answers event 7, to the client that asked alone.
//
// The client is a member of the service group (a system user of the test's own): its connection
// and its updater folder are that user's, and what an attacker of the service would change in
// the folder is changed as that user (setpriv). A bystander, root's client, watches. The service
// takes one request a second from a user: the member's requests here are spaced so.
//
// The test program runs in a network namespace of its own; the service it starts listens on its
// 127.0.0.1:50505 and reaches the stand-in there, trusting the stand-in's CA (QV_API_CA_FILE).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvDMNTestService.h"
#include "qvFSOwnershipCheck.h"
#include "qvIPCProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventLog.h"
#include "qvTESTEventually.h"
#include "qvTESTFuseFolder.h"
#include "qvTESTSystemUser.h"
#include "qvUPTestSupport.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdater.h"
#include "qvUPVPNUpdaterFolder.h"
#include "qvVPNUpdateSlot.h"
#include "qvVPNUpdateStaging.h"

namespace {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;
using namespace std::chrono_literals;
using namespace qvDMNTest;

constexpr int32_t kMonitorPort = 45678;
// What a hostile parameter file names; it must reach no installer.
constexpr char kEvil[] = "/tmp/EVIL";

class UpdateEndToEnd : public qvUPTest::UpdateServerTest {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_ROOT();
        if (!member_.made()) GTEST_SKIP() << member_.why();
        std::string why;
        folder_ = qvUPTest::makeTrustedUpdateFolder("qv-service-updates", why);
        QV_SKIP_IF_MISSING(why);
        UpdateServerTest::SetUp();
        // The member's home, as a user's is: the member's own, open to nobody else.
        home_ = folder_ / "home";
        fs::create_directories(home_);
        info().setPath(qvAI::kApplicationCachePath, home_ / "cache");
        updater_ = qvUP::VPN::UpdaterFolder::path();
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
        ASSERT_NO_FATAL_FAILURE(startService());
    }
    // The service (again, with a launcher or more settings), and the member's and the bystander's
    // clients linked to it.
    void startService(const std::vector<std::string>& launcher = {}, const std::vector<std::string>& settings = {}) {
        service_.reset();
        service_ = std::make_unique<InstalledService>();
        std::vector<std::string> environment{"QV_UPDATE_FOLDER=" + folder_.string(), "QV_API_HOST=" + server->httpsHost(),
                                             "QV_API_CA_FILE=" + server->caFile(), "QV_SERVICE_GROUP=" + member_.group()};
        environment.insert(environment.end(), settings.begin(), settings.end());
        ASSERT_TRUE(service_->start(environment, launcher)) << service_->error();
        client_ = std::make_unique<ServiceClient>();
        bystander_ = std::make_unique<ServiceClient>();
        std::string failed;
        ASSERT_TRUE(client_->connect(&failed, member_.uid())) << failed;
        ASSERT_TRUE(bystander_->connect(&failed)) << failed;
    }
    void TearDown() override {
        service_.reset();
        client_.reset();
        bystander_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path marker() const { return folder_ / "ran"; }
    fs::path staging() const { return folder_ / "staging"; }
    // The member's copy of its client's files, while its attempt is under way: gone before the
    // answer, whatever the outcome.
    fs::path membersCopy() const { return folder_ / "received" / std::to_string(member_.uid()); }
    // The member's client has checked (the API offers the genuine package) and unpacked it;
    // its home is the member's.
    void prepareMembersClient() {
        qvUPTest::offerUpdate(*server, "3.14.0", genuine_);
        qvUPTest::prepareClientFolder(updater_, genuine_);
        writeParameters(kMonitorPort, "");
        giveToMember(home_);
    }
    // The API offers a package, and the member's folder holds another of the same size, swapped
    // after the client's check.
    void offerAndSwap() {
        const auto packages = qvUPTest::packagesOfOneSize(marker(), temp.path() / "monitor", "genuine", "swapped");
        qvUPTest::offerUpdate(*server, "3.14.0", packages.first);
        qvUPTest::prepareClientFolder(updater_, packages.second);
    }
    // The member's client folder, prepared and then mounted as a file system of the member's
    // (this test's FUSE server) holding the client's parameter file and a package of the offered
    // size whose reads never return.
    std::unique_ptr<qvTEST::FuseFolder> mountStalledPackage() {
        prepareMembersClient();
        const std::string parameters = qvTEST::TempFolder::read(Layout::parameterFile(updater_));
        asMember({"rm", "-rf", updater_.string()});
        asMember({"mkdir", "-m", "0700", updater_.string()});
        qvTEST::FuseFolder::File stalled;
        stalled.size = genuine_.size();
        stalled.stalled = true;
        qvTEST::FuseFolder::File ipa;
        ipa.content = parameters;
        return std::make_unique<qvTEST::FuseFolder>(
            updater_, member_.uid(), member_.gid(),
            std::map<std::string, qvTEST::FuseFolder::File>{{"update-package.zip", stalled}, {"IPA", ipa}});
    }
    // The client's parameter file as the client writes it (its own program's values), with the
    // monitor port and whatever else is given (raw text, gzip members appended after the first).
    void writeParameters(int port, const std::string& extra, const std::string& secondMember = "") {
        const std::string text = "kInstallParameterOldVersion|3.13.41\nkInstallParameterUpdatePackage|" +
                                 Layout::updateFolder(updater_).string() + "\n" + extra +
                                 (port < 0 ? "" : "kInstallParameterPortList|" + std::to_string(port) + ",\n");
        qvUPTest::writeFile(Layout::parameterFile(updater_),
                            qvUPTest::gzip(text) + (secondMember.empty() ? "" : qvUPTest::gzip(secondMember)));
    }
    void giveToMember(const fs::path& top) { giveTo(member_, top); }
    static void giveTo(const qvTEST::SystemUser& user, const fs::path& top) {
        ASSERT_EQ(::lchown(top.c_str(), user.uid(), user.gid()), 0) << top;
        for (fs::recursive_directory_iterator it(top), end; it != end; ++it) {
            ASSERT_EQ(::lchown(it->path().c_str(), user.uid(), user.gid()), 0) << it->path();
        }
        ::chmod(top.c_str(), 0700);
    }
    // Another member's client, linked to the service, with the genuine package unpacked in its
    // own home below the test's folder.
    fs::path prepareOthersClient(const qvTEST::SystemUser& other, ServiceClient& othersClient) {
        const fs::path othersHome = folder_ / "other";
        const fs::path othersUpdater = othersHome / "cache" / "updater";
        std::string failed;
        EXPECT_TRUE(othersClient.connect(&failed, other.uid())) << failed;
        qvUPTest::prepareClientFolder(othersUpdater, genuine_);
        giveTo(other, othersHome);
        return othersUpdater;
    }
    void asMember(const std::vector<std::string>& command) {
        std::string output;
        ASSERT_EQ(member_.run(command, &output), 0) << output;
    }
    // The member's update runs an installer that runs until `release` exists (or the test's
    // folder has gone).
    void launchInstallerUntil(const fs::path& release) {
        std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
        entries[2].content = "#!/bin/sh\necho running > \"" + marker().string() + "\"\nwhile [ ! -e \"" +
                             release.string() + "\" ] && [ -d \"" + folder_.string() + "\" ]; do sleep 0.05; done\n";
        genuine_ = qvUPTest::zipBytes(entries);
        prepareMembersClient();
        performUpdate();
        ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
        ASSERT_EQ(qvTEST::waitForText(marker()), "running\n");
    }
    // The member asks for the update of its folder.
    void performUpdate() { ask(Layout::installer(updater_), Layout::parameterFile(updater_)); }
    // The member asks, a second after the service took its last request at the earliest: the
    // spacing is counted from the moment the service has logged taking the request, however long
    // the request took to reach it.
    void ask(const fs::path& installer, const fs::path& argument) {
        if (asked_) std::this_thread::sleep_until(*asked_ + qvVPN::UpdateSlot::kRequesterSpacing + 50ms);
        const std::size_t taken = requestsTaken();
        client_->vpn().performUpdate(installer, argument);
        qvTEST::eventually([&] { return requestsTaken() > taken; }, 60s, 5ms);
        asked_ = Clock::now();
    }
    std::size_t requestsTaken() const { return logged(kTaking); }
    static constexpr char kTaking[] = "VPNService: Requesting Perform Update...";
    // How often the service's log holds the text.
    std::size_t logged(const std::string& text) const {
        const std::string log = service_->log();
        std::size_t found = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    }
    // The answer to the member's request (or another client's) is the event. One the service gave
    // because an installer still ran fails naming what runs from staging.
    void expectAnswer(ServiceClient& client, const std::string& event) {
        ASSERT_TRUE(client.events.waitForCount(1)) << "no answer\n" << service_->log();
        const std::string answer = client.events.all().front();
        if (answer == event) return;
        const std::string log = service_->log();
        FAIL() << "answered " << answer << ", not " << event
               << (log.find(kInstallerRunning) == std::string::npos
                       ? std::string()
                       : ": the request met a running installer (" + runningFromStaging() + ")")
               << "\n" << client.events.text() << "\n" << log;
    }
    void expectAnswer(const std::string& event) { expectAnswer(*client_, event); }
    // Waits until every installer the service launched has exited, as the service says once it
    // has removed their staging folder and the slot takes requests again (the installer's own
    // marker comes before that); fails naming what still runs from staging.
    void waitForInstallersToExit() {
        const bool exited = qvTEST::eventually([&] { return logged(kInstallerExited) >= logged(kInstallerLaunched); }, 60s);
        ASSERT_TRUE(exited) << "an installer has not exited: " << runningFromStaging() << "\n" << service_->log();
    }
    static constexpr char kInstallerLaunched[] = "VPNService: Running the verified installer ";
    static constexpr char kInstallerExited[] = "has exited with status";
    static constexpr char kInstallerRunning[] = "an installer is running; its files stay until it has exited";
    // The processes that run a program from staging or work in it, as "<pid> <command line>".
    std::string runningFromStaging() const {
        std::string found;
        const std::string folder = staging().string() + "/";
        boost::system::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            for (const char* link : {"exe", "cwd"}) {
                boost::system::error_code unreadable;
                const std::string target = fs::read_symlink(it->path() / link, unreadable).string();
                if (unreadable || target.rfind(folder, 0) != 0) continue;
                std::string command = qvTEST::TempFolder::read(it->path() / "cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                while (!command.empty() && command.back() == ' ') command.pop_back();
                found += (found.empty() ? "" : ", ") + it->path().filename().string() + " " + command;
                break;
            }
        }
        return found.empty() ? "nothing runs from staging" : found;
    }
    // The bystander hears nothing of the member's update: the answer to its own request is all
    // that reaches it (it would come after a notification sent to it before).
    void expectBystanderHeardNothing() {
        bystander_->events.clear();
        bystander_->restoreState();
        EXPECT_TRUE(bystander_->events.waitFor("restoredState"));
        EXPECT_EQ(bystander_->events.all(), std::vector<std::string>{"restoredState"});
    }
    // Refused: the update error to the member, the reason in the service's log, nothing launched
    // (a launch is logged before the answer; the tests that expect refusals launch nothing) or
    // run, no copy of the member's left, nothing staged.
    void expectRefused(const std::string& reason) {
        ASSERT_TRUE(client_->events.waitFor("updateError")) << client_->events.text() << service_->log();
        EXPECT_TRUE(qvTEST::eventually([&] { return service_->log().find(reason) != std::string::npos; }, 60s))
            << reason << "\n" << service_->log();
        EXPECT_EQ(logged(kInstallerLaunched), 0u) << service_->log();
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_FALSE(fs::exists(membersCopy()));
        EXPECT_FALSE(fs::exists(staging()));
    }

    qvTEST::SystemUser member_;
    fs::path folder_;
    fs::path home_;
    fs::path updater_;
    std::string genuine_;
    std::unique_ptr<InstalledService> service_;
    std::unique_ptr<ServiceClient> client_;
    std::unique_ptr<ServiceClient> bystander_;
    std::optional<Clock::time_point> asked_;
};

TEST_F(UpdateEndToEnd, TheServiceRunsTheVerifiedPackageTheClientDownloaded) {
    qvUPTest::offerUpdate(*server, "3.14.0", genuine_);
    servePackage("/p/update.zip", genuine_);
    qvUP::VPN::Updater updater;
    updater.setDatafile(datafile);
    qvTEST::EventLog checks;
    qvTEST::EventLog statuses;
    updater.updateCheckedSignal().connect([&](bool complete, bool available, bool mandatory) {
        checks.add(std::to_string(complete) + std::to_string(available) + std::to_string(mandatory));
    });
    updater.unarchiveStatusSignal().connect([&](qvUP::VPN::Signals::UnarchiveStatusTypes s) { statuses.add(std::to_string(s)); });
    qvTEST::EventLog downloads;
    updater.downloadFinishedSignal().connect(downloads.slot("downloaded"));

    updater.checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(1));
    EXPECT_EQ(checks.all().back(), "011");  // available, mandatory
    updater.startDownload();
    ASSERT_TRUE(downloads.waitFor("downloaded", 60s));
    updater.checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(2));
    EXPECT_EQ(checks.all().back(), "101");  // downloaded, mandatory
    updater.unarchiveUpdate();
    ASSERT_TRUE(statuses.waitForCount(1, 60s));
    ASSERT_EQ(statuses.all(), std::vector<std::string>{"1"});

    // The hand-off: the parameter file with the monitor's port, the monitor from the package,
    // then the service's perform-update command.
    fs::path parameters;
    ASSERT_TRUE(updater.saveInstallerConfigFile(parameters, kMonitorPort));
    qvIPC::Process monitor(Layout::monitor(updater_), {qvIPC::ProcessArgument(std::to_string(kMonitorPort))});
    monitor.setWorkingDirectory(Layout::installerFolder(updater_));
    ASSERT_TRUE(monitor.launch());
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_NE(qvTEST::TempFolder::read(temp.path() / "monitor").find("monitor\narg 45678\n"), std::string::npos);

    giveToMember(home_);  // what the member's own client wrote
    ask(Layout::installer(updater_), parameters);
    ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
    const std::string ran = qvTEST::waitForText(marker());
    EXPECT_NE(ran.find("installer genuine\narg " + Layout::parameterFile(staging()).string()), std::string::npos) << ran;
    EXPECT_NE(ran.find("uid 0\n"), std::string::npos) << ran;
    // The service's own parameter file: its version, the staged package, its own program, the
    // member's monitor port; nothing of the client's folder. The client to restart is the
    // installed one, where root alone can change it (TheRestartLineNamesTheInstalledClient).
    const fs::path programs = service_->prefix() / "bin";
    for (const std::string& line :
         {std::string("kInstallParameterOldVersion|3.13.41\n"), "kInstallParameterUpdatePackage|" + Layout::updateFolder(staging()).string() + "\n",
          "kInstallParameterServiceBinary|" + (programs / "QuenvarService").string() + "\n",
          std::string("kInstallParameterPortList|45678,\n")}) {
        EXPECT_NE(ran.find(line), std::string::npos) << line << ran;
    }
    EXPECT_EQ(ran.find(home_.string()), std::string::npos) << ran;
    EXPECT_EQ(ran.find((programs / "QuenvarVPN").string()), std::string::npos) << ran;
    EXPECT_FALSE(fs::exists(membersCopy()));
}

TEST_F(UpdateEndToEnd, OnlyWhatTheServiceVerifiedRuns) {
    struct Case {
        const char* name;
        std::function<void()> change;  // after the client's check and unpacking
        fs::path installer;           // empty: the client's installer
        const char* event;
        const char* tag;              // the installer that ran, or nullptr for none
    };
    const fs::path elsewhere = home_ / "elsewhere" / "updater";
    const Case cases[] = {
        {"a package of the offered size swapped after the check",
         [&] { offerAndSwap(); },
         {}, "updateError", nullptr},
        {"an installer path of another form",
         [&] { qvUPTest::writeFile(elsewhere, qvUPTest::installerScript(marker(), "elsewhere")); }, elsewhere,
         "updateError", nullptr},
        {"an installer replaced in the client's folder after its unpacking",
         [&] { qvUPTest::writeFile(Layout::installer(updater_), qvUPTest::installerScript(marker(), "replaced")); },
         {}, "updateStarted", "genuine"},
        {"a manifest with backslashes between the elements of its names",
         [&] {
             const std::string backslashes = qvUPTest::package(marker(), temp.path() / "monitor", "genuine", '\\');
             qvUPTest::offerUpdate(*server, "3.14.0", backslashes);
             qvUPTest::prepareClientFolder(updater_, backslashes);
         },
         {}, "updateStarted", "genuine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(waitForInstallersToExit());  // the row before's
        fs::remove(marker());
        client_->events.clear();
        prepareMembersClient();
        c.change();
        giveToMember(home_);
        const fs::path installer = c.installer.empty() ? Layout::installer(updater_) : c.installer;
        const std::size_t launched = logged(kInstallerLaunched);
        ask(installer, Layout::parameterFile(installer.parent_path().parent_path().parent_path()));
        ASSERT_NO_FATAL_FAILURE(expectAnswer(c.event));
        if (c.tag == nullptr) {
            EXPECT_EQ(logged(kInstallerLaunched), launched) << "a launch is logged before the answer";
            std::this_thread::sleep_for(200ms);
            EXPECT_FALSE(fs::exists(marker()));
        } else {
            EXPECT_EQ(qvTEST::waitForText(marker()).rfind(std::string("installer ") + c.tag + "\n", 0), 0u);
        }
        // Whatever the outcome, the member's copy is gone.
        EXPECT_FALSE(fs::exists(membersCopy()));
    }
}

// Of a member's parameter file the installer gets the monitor port alone: paths, ports and
// near-copies of the package line never reach it.
TEST_F(UpdateEndToEnd, AMembersParameterFileGivesTheInstallerItsPortAlone) {
    const std::string evil(kEvil);
    struct Case {
        const char* name;
        std::string extra;          // lines after the package line
        std::string secondMember;   // a second gzip member
    };
    const Case cases[] = {
        {"the programs the installer replaces and restarts",
         "kInstallParameterServiceBinary|" + evil + "\nkInstallParameterRestartUIBinary|" + evil + "\n", ""},
        {"a named path", "kApplicationBinaryPath|" + evil + "\nkOpenVPNBinaryPath|" + evil + "\n", ""},
        {"the package line with a blank after its key", "kInstallParameterUpdatePackage |" + evil + "\n", ""},
        {"the package line with a third field", "kInstallParameterUpdatePackage|" + evil + "|x\n", ""},
        {"the package line with a NUL in its key", std::string("kInstallParameterUpdate\0Package|", 32) + evil + "\n", ""},
        {"the package line in a second gzip member", "", "kInstallParameterUpdatePackage|" + evil + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(waitForInstallersToExit());  // the row before's
        fs::remove(marker());
        client_->events.clear();
        prepareMembersClient();
        writeParameters(kMonitorPort, c.extra, c.secondMember);
        giveToMember(home_);
        performUpdate();
        ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
        const std::string ran = qvTEST::waitForText(marker());
        EXPECT_EQ(ran.find("EVIL"), std::string::npos) << ran;
        EXPECT_NE(ran.find("kInstallParameterUpdatePackage|" + Layout::updateFolder(staging()).string() + "\n"),
                  std::string::npos)
            << ran;
        EXPECT_NE(ran.find("kInstallParameterPortList|45678,\n"), std::string::npos) << ran;
    }
}

TEST_F(UpdateEndToEnd, AMonitorPortThatIsNoOnePortRunsNothing) {
    struct Case {
        const char* name;
        int port;  // -1: no port line of the client's
        std::string extra;
    };
    const Case cases[] = {
        {"no port line", -1, ""},
        {"port 0", 0, ""},
        {"port 65536", 65536, ""},
        {"two ports", -1, "kInstallParameterPortList|4242,5555,\n"},
        {"two port lines", kMonitorPort, "kInstallParameterPortList|4242,\n"},
        {"a sign", -1, "kInstallParameterPortList|+4242,\n"},
        {"a blank", -1, "kInstallParameterPortList| 4242,\n"},
        {"no comma", -1, "kInstallParameterPortList|4242\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_->events.clear();
        prepareMembersClient();
        writeParameters(c.port, c.extra);
        giveToMember(home_);
        performUpdate();
        expectRefused("kInstallParameterPortList");
    }
}

// The copy, its digest and its unpacking run beside the service's worker: a member's update
// holds up no other client's request (here it waits for the update API, which stalls).
TEST_F(UpdateEndToEnd, AMembersUpdateHoldsUpNoOtherClient) {
    prepareMembersClient();
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply("/v2/update", stall);
    server->clearRequests();
    performUpdate();
    ASSERT_TRUE(qvTEST::eventually(
        [&] {
            const auto seen = server->requests("https");
            return !seen.empty() && seen.back().path == "/v2/update";
        },
        60s, 10ms))
        << service_->log();
    bystander_->restoreState();
    EXPECT_TRUE(bystander_->events.waitFor("restoredState", 20s)) << "the bystander was held up\n" << service_->log();
    server->releaseStalled();
    EXPECT_TRUE(client_->events.waitFor("updateError")) << client_->events.text();
}

// The package's size is the update API's "file_size" before anything is copied or hashed.
TEST_F(UpdateEndToEnd, APackageOfAnotherSizeIsRefusedBeforeItIsCopied) {
    prepareMembersClient();
    // 64 MiB more than the offered package, in a sparse file.
    ASSERT_EQ(::truncate(Layout::packageZip(updater_).c_str(), static_cast<off_t>(genuine_.size() + (64 << 20))), 0);
    performUpdate();
    expectRefused("bytes, not the offered update's " + std::to_string(genuine_.size()));
}

// Events 6 and 7 go to the connection that asked, not to every client.
TEST_F(UpdateEndToEnd, UpdateEventsReachOnlyTheClientThatAsked) {
    prepareMembersClient();
    offerAndSwap();
    giveToMember(home_);
    performUpdate();
    ASSERT_TRUE(client_->events.waitFor("updateError")) << client_->events.text() << service_->log();
    expectBystanderHeardNothing();

    client_->events.clear();
    prepareMembersClient();
    performUpdate();
    ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
    expectBystanderHeardNothing();
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);
}

// The member's folder is walked as the member: without following a link, only through folders
// it may search, to a folder it may read, every folder on the way root's or the member's and
// writable by nobody else, and files it may read. Whatever stops the walk is answered and
// logged alike, naming only the path asked for: the log, which the group reads, tells nothing
// of what only root can see.
TEST_F(UpdateEndToEnd, WhatTheMemberCannotReachIsRefusedAlike) {
    // Root's own update in a root-only folder (a client run with "sudo -E" keeps it there).
    const fs::path rootOnly = folder_ / "root-only";
    const fs::path rootsUpdater = rootOnly / "cache" / "updater";
    qvUPTest::prepareClientFolder(rootsUpdater, genuine_);
    ::chmod(rootOnly.c_str(), 0700);
    // The member's own folder inside a folder of root's that the member cannot search.
    const fs::path locked = folder_ / "locked";
    const fs::path lockedUpdater = locked / "updater";
    const fs::path cache = updater_.parent_path();
    struct Case {
        const char* name;
        std::function<void()> change;
        fs::path requested;  // the updater folder asked for (empty: the member's own)
        fs::path named;      // what the refusal names (empty: the folder asked for)
    };
    const Case cases[] = {
        {"root's own folder, which the member cannot enter", [] {}, rootsUpdater, {}},
        {"the member's folder inside one it cannot search",
         [&] {
             qvUPTest::prepareClientFolder(lockedUpdater, genuine_);
             giveToMember(lockedUpdater);
             ::chmod(locked.c_str(), 0700);
         },
         lockedUpdater, {}},
        {"a folder that does not exist", [] {}, folder_ / "nowhere" / "updater", {}},
        {"the updater folder is a link to a root-only folder",
         [&] {
             asMember({"rm", "-rf", updater_.string()});
             asMember({"ln", "-s", rootsUpdater.string(), updater_.string()});
         },
         {}, {}},
        {"a folder above is a link to a root-only folder",
         [&] {
             asMember({"rm", "-rf", cache.string()});
             asMember({"ln", "-s", (rootOnly / "cache").string(), cache.string()});
         },
         {}, {}},
        {"the updater folder is another user's", [&] { ASSERT_EQ(::lchown(updater_.c_str(), 65534, 65534), 0); }, {}, {}},
        {"the updater folder is writable by others, not its group", [&] { asMember({"chmod", "0757", updater_.string()}); },
         {}, {}},
        {"a folder above is writable by its group", [&] { asMember({"chmod", "0770", cache.string()}); }, {}, {}},
        {"the package is a FIFO",
         [&] {
             asMember({"rm", Layout::packageZip(updater_).string()});
             asMember({"mkfifo", Layout::packageZip(updater_).string()});
         },
         {}, Layout::packageZip(updater_)},
        {"the package is root's, which the member cannot read",
         [&] {
             ASSERT_EQ(::lchown(Layout::packageZip(updater_).c_str(), 0, 0), 0);
             ::chmod(Layout::packageZip(updater_).c_str(), 0600);
         },
         {}, Layout::packageZip(updater_)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_->events.clear();
        fs::remove_all(home_);
        fs::remove_all(locked);
        fs::create_directories(home_);
        prepareMembersClient();
        c.change();
        const fs::path requested = c.requested.empty() ? updater_ : c.requested;
        ask(Layout::installer(requested), Layout::parameterFile(requested));
        expectRefused("Refusing to run the installer \"" + Layout::installer(requested).string() + "\": \"" +
                      (c.named.empty() ? requested : c.named).string() + "\" cannot be reached as uid " +
                      std::to_string(member_.uid()) +
                      " (it is missing, not open to that user, a link, or changeable by a user other than it and root)");
    }
    const std::string log = service_->log();
    for (const char* telling : {"is owned by uid", "is a link or not a folder", "No such file", "cannot be opened"}) {
        EXPECT_EQ(log.find(telling), std::string::npos) << telling << "\n" << log;
    }
}

// The form of the request is checked before anything it names is looked at: a path into a
// folder the member cannot search is refused for its form whether or not it exists there.
TEST_F(UpdateEndToEnd, TheFormIsCheckedBeforeAnythingIsLookedAt) {
    const fs::path rootOnly = folder_ / "root-only";
    fs::create_directories(rootOnly / "secret" / "update" / "installer");
    ::chmod(rootOnly.c_str(), 0700);
    for (const fs::path& top : {rootOnly / "secret", rootOnly / "nothing"}) {
        SCOPED_TRACE(top.string());
        client_->events.clear();
        const fs::path installer = Layout::installer(top);
        ask(installer, Layout::parameterFile(top));
        expectRefused("Refusing to run the installer \"" + installer.string() +
                      "\": \"" + installer.string() + "\" has not the form <updater folder>/update/installer/QVUpdInstaller.exe");
    }
    EXPECT_EQ(service_->log().find("does not exist"), std::string::npos) << service_->log();
}

// An installer launched from staging keeps its files while it runs: another request is answered
// with the update error at once and staging stays; once the installer has exited, staging is
// removed.
TEST_F(UpdateEndToEnd, ARunningInstallerKeepsItsFiles) {
    const fs::path release = folder_ / "release";
    ASSERT_NO_FATAL_FAILURE(launchInstallerUntil(release));
    const fs::path stagedInstaller = Layout::installer(staging());
    // The member again (a second later), and root's client: neither touches the running installer's files.
    client_->events.clear();
    performUpdate();
    ASSERT_TRUE(client_->events.waitFor("updateError")) << client_->events.text();
    bystander_->vpn().performUpdate(Layout::installer(updater_), Layout::parameterFile(updater_));
    ASSERT_TRUE(bystander_->events.waitFor("updateError")) << bystander_->events.text();
    EXPECT_TRUE(qvTEST::eventually(
        [&] { return service_->log().find("an installer is running; its files stay until it has exited") != std::string::npos; },
        60s))
        << service_->log();
    EXPECT_TRUE(fs::exists(stagedInstaller));
    EXPECT_TRUE(fs::exists(Layout::parameterFile(staging())));
    qvUPTest::writeFile(release, "");
    ASSERT_NO_FATAL_FAILURE(waitForInstallersToExit());
    EXPECT_FALSE(fs::exists(staging()));
    // The slot is free again.
    client_->events.clear();
    qvUPTest::offerNoUpdate(*server);
    performUpdate();
    ASSERT_TRUE(client_->events.waitFor("updateError"));
    EXPECT_TRUE(qvTEST::eventually([&] { return service_->log().find("offers no update") != std::string::npos; }, 60s));
}

// An installer often restarts the service: the service that comes back did not launch it, and
// still leaves its files alone while it runs.
TEST_F(UpdateEndToEnd, AnInstallerOfThePreviousRunKeepsItsFiles) {
    const fs::path release = folder_ / "release";
    ASSERT_NO_FATAL_FAILURE(launchInstallerUntil(release));
    ASSERT_NO_FATAL_FAILURE(startService());
    asked_.reset();
    performUpdate();
    ASSERT_TRUE(client_->events.waitFor("updateError")) << client_->events.text();
    EXPECT_TRUE(qvTEST::eventually(
        [&] { return service_->log().find("an installer is running; its files stay until it has exited") != std::string::npos; },
        60s))
        << service_->log();
    EXPECT_TRUE(fs::exists(Layout::installer(staging())));
    EXPECT_TRUE(fs::exists(Layout::parameterFile(staging())));
    qvUPTest::writeFile(release, "");
}

// A user's requests are spaced: one attempt a second each. A member looping requests gets the
// rest answered at once, without an attempt, and another member's request is served at once.
TEST_F(UpdateEndToEnd, AMembersRequestsAreSpacedSoAnotherMemberIsServed) {
    qvTEST::SystemUser other(member_, "b");
    if (!other.made()) GTEST_SKIP() << other.why();
    ServiceClient othersClient;

    prepareMembersClient();
    qvUPTest::offerNoUpdate(*server);  // a request that came too late below finds nothing to run
    // Two requests of the member, one right after the other was answered: the first of the
    // accepted form, naming a folder the member does not have (an attempt, which the update
    // API's answer ends: it offers no update), the second its genuine one, which must reach the
    // service within a second of the first. A machine too busy for that round trip serves the
    // second (it finds no update); the pair is then sent again, a second after the last request,
    // until the second request of a pair came in time.
    const fs::path elsewhere = home_ / "elsewhere" / "updater";
    const std::string tooSoon =
        "uid " + std::to_string(member_.uid()) + " asked for an update less than 1000 milliseconds ago";
    bool spaced = false;
    for (int pair = 0; pair < 10 && !spaced; ++pair) {
        server->clearRequests();
        client_->events.clear();
        ask(Layout::installer(elsewhere), Layout::parameterFile(elsewhere));
        ASSERT_TRUE(client_->events.waitFor("updateError", 60s)) << service_->log();
        client_->events.clear();
        const std::size_t refusals = logged(tooSoon);
        const std::size_t served = logged("offers no update");
        client_->vpn().performUpdate(Layout::installer(updater_), Layout::parameterFile(updater_));
        ASSERT_TRUE(client_->events.waitFor("updateError", 60s)) << service_->log();
        asked_ = Clock::now();  // after the service took it
        ASSERT_TRUE(qvTEST::eventually(
            [&] { return logged(tooSoon) > refusals || logged("offers no update") > served; }, 60s))
            << service_->log();
        spaced = logged(tooSoon) > refusals;
    }
    ASSERT_TRUE(spaced) << service_->log();
    EXPECT_EQ(server->requests("https").size(), 1u) << "the second request made no attempt";
    EXPECT_FALSE(fs::exists(marker()));
    // The other member, at once: its update runs.
    qvUPTest::offerUpdate(*server, "3.14.0", genuine_);
    const fs::path othersUpdater = prepareOthersClient(other, othersClient);
    othersClient.vpn().performUpdate(Layout::installer(othersUpdater), Layout::parameterFile(othersUpdater));
    ASSERT_NO_FATAL_FAILURE(expectAnswer(othersClient, "updateStarted"));
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);
}

// A read that never returns (a member's FUSE mount in its own folder; here this test's) holds the
// child that read the member's files after its attempt has given up. The member's next request
// is refused at once, naming why, and starts no other reader; another member is served; once
// the file system goes, the reader ends and the member is served again.
TEST_F(UpdateEndToEnd, AMemberWhoseReaderIsStuckIsRefusedAtOnceUntilTheReaderEnds) {
    qvTEST::SystemUser other(member_, "b");
    if (!other.made()) GTEST_SKIP() << other.why();
    auto mount = mountStalledPackage();
    QV_SKIP_IF_MISSING(mount->why());
    const std::string uid = std::to_string(member_.uid());

    // The copy's deadline counts from before the reader is forked: on a busy machine the steps
    // before the package's read (the fork, the walk, the parameter file) may meet it first, and
    // the reader ends without being held. The service then runs again with twice the deadline,
    // until the reader has reached the package's read.
    int reads = 0;
    for (std::chrono::milliseconds deadline = 500ms; reads == 0; deadline *= 2) {
        SCOPED_TRACE("a copy deadline of " + std::to_string(deadline.count()) + " ms");
        ASSERT_NO_FATAL_FAILURE(startService({}, {"QV_UPDATE_COPY_TIMEOUT_MS=" + std::to_string(deadline.count())}));
        asked_.reset();
        performUpdate();
        ASSERT_TRUE(client_->events.waitFor("updateError", 60s)) << client_->events.text() << service_->log();
        // The refusal is logged before it is answered.
        const std::string log = service_->log();
        const std::string within = " within " + std::to_string(deadline.count()) + " milliseconds";
        const bool killed = log.find("\" were not read" + within) != std::string::npos;
        reads = mount->reads("update-package.zip");
        if (reads > 0) {
            EXPECT_TRUE(killed) << log;
            break;
        }
        EXPECT_TRUE(killed || log.find("\"" + Layout::parameterFile(updater_).string() + "\" was not copied" + within) !=
                                  std::string::npos)
            << log;
        ASSERT_LT(deadline, 8000ms) << "the reader never reached the package's read within its deadline";
    }

    client_->events.clear();
    server->clearRequests();
    performUpdate();
    ASSERT_TRUE(client_->events.waitFor("updateError")) << client_->events.text() << service_->log();
    EXPECT_TRUE(qvTEST::eventually(
        [&] {
            return service_->log().find("Refusing to run the installer \"" + Layout::installer(updater_).string() +
                                        "\": the reading of uid " + uid +
                                        "'s files for an earlier update has not ended: a read there never returned") !=
                   std::string::npos;
        },
        60s))
        << service_->log();
    EXPECT_TRUE(server->requests("https").empty()) << "the refused request made no attempt";
    EXPECT_EQ(mount->reads("update-package.zip"), reads) << "no other reader";

    ServiceClient othersClient;
    const fs::path othersUpdater = prepareOthersClient(other, othersClient);
    othersClient.vpn().performUpdate(Layout::installer(othersUpdater), Layout::parameterFile(othersUpdater));
    ASSERT_NO_FATAL_FAILURE(expectAnswer(othersClient, "updateStarted"));
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);

    ASSERT_NO_FATAL_FAILURE(waitForInstallersToExit());  // the other member's
    mount.reset();
    prepareMembersClient();
    fs::remove(marker());
    EXPECT_TRUE(qvTEST::eventually(
        [&] {
            client_->events.clear();
            performUpdate();
            return client_->events.waitForCount(1) && client_->events.all().front() == "updateStarted";
        },
        30s, 0ms))
        << client_->events.text() << service_->log();
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);
}

// A member's attempt that passes every early check and then copies its package slowly (here a
// read that never returns, in the member's FUSE mount; the copy's deadline two minutes) holds
// that member's attempt alone: meanwhile root's update is staged and runs, and, once that
// installer has exited, another member's.
TEST_F(UpdateEndToEnd, AMembersSlowCopyKeepsNoOtherUsersUpdateFromBeingStaged) {
    qvTEST::SystemUser other(member_, "b");
    if (!other.made()) GTEST_SKIP() << other.why();
    ASSERT_NO_FATAL_FAILURE(startService({}, {"QV_UPDATE_COPY_TIMEOUT_MS=120000"}));
    auto mount = mountStalledPackage();
    QV_SKIP_IF_MISSING(mount->why());
    performUpdate();
    ASSERT_TRUE(qvTEST::eventually([&] { return mount->reads("update-package.zip") > 0; }, 60s)) << service_->log();

    const fs::path rootsUpdater = folder_ / "root" / "cache" / "updater";
    qvUPTest::prepareClientFolder(rootsUpdater, genuine_);
    bystander_->vpn().performUpdate(Layout::installer(rootsUpdater), Layout::parameterFile(rootsUpdater));
    ASSERT_TRUE(bystander_->events.waitFor("updateStarted")) << bystander_->events.text() << service_->log();
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);
    ASSERT_TRUE(qvTEST::eventually([&] { return !fs::exists(staging()); }, 60s)) << "root's installer has exited";
    fs::remove(marker());

    ServiceClient othersClient;
    const fs::path othersUpdater = prepareOthersClient(other, othersClient);
    othersClient.vpn().performUpdate(Layout::installer(othersUpdater), Layout::parameterFile(othersUpdater));
    ASSERT_TRUE(othersClient.events.waitFor("updateStarted")) << othersClient.events.text() << service_->log();
    EXPECT_EQ(qvTEST::waitForText(marker()).rfind("installer genuine\n", 0), 0u);
    EXPECT_TRUE(client_->events.all().empty()) << "the member's own attempt is still copying: "
                                               << client_->events.text();
}

// The installer restarts the client where the build installs it (the configured installation
// prefix's bin/QuenvarVPN), and only when root alone can change it: run in a mount namespace of
// its own that holds a root-owned program there, the service names it; without (on a machine
// where no client is installed there) it leaves the line out and says why.
TEST_F(UpdateEndToEnd, TheRestartLineNamesTheInstalledClient) {
    const fs::path installed = qvVPN::UpdateStaging::installedClient();
    const fs::path programs = installed.parent_path();
    if (!fs::is_directory(programs)) GTEST_SKIP() << "the configured program folder " << programs << " is not here";
    if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is needed for a mount namespace";
    const std::string placed = "mount -t tmpfs -o mode=0755 qvtest \"" + programs.string() + "\" && cp /bin/true \"" +
                               installed.string() + "\" && exec \"$@\"";
    ASSERT_NO_FATAL_FAILURE(startService({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", placed, "sh"}));
    prepareMembersClient();
    performUpdate();
    ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
    std::string ran = qvTEST::waitForText(marker());
    EXPECT_NE(ran.find("\nkInstallParameterRestartUIBinary|" + installed.string() + "\n"), std::string::npos) << ran;

    if (qvFS::rootOnlyRefusal(installed, false, "the client").empty()) return;  // a client is installed on this machine
    // The next service takes no request while this one's installer still runs from staging.
    ASSERT_NO_FATAL_FAILURE(waitForInstallersToExit());
    fs::remove(marker());
    asked_.reset();
    ASSERT_NO_FATAL_FAILURE(startService());
    prepareMembersClient();
    performUpdate();
    ASSERT_NO_FATAL_FAILURE(expectAnswer("updateStarted"));
    ran = qvTEST::waitForText(marker());
    EXPECT_EQ(ran.find("kInstallParameterRestartUIBinary"), std::string::npos) << ran;
    EXPECT_NE(service_->log().find("VPNService: the installer is not told to restart the client: the client \"" +
                                   installed.string() + "\""),
              std::string::npos)
        << service_->log();
}

// An attempt held by what it waits for holds neither the service's stop nor its slot for ever:
// SIGTERM ends the service within seconds whether the member's package lies on a file system
// whose reads never return (a member's FUSE mount in its own folder; here this test's) or the
// update API does not answer.
TEST_F(UpdateEndToEnd, SigtermEndsTheServiceWhateverAnAttemptWaitsFor) {
    const std::unique_ptr<qvTEST::FuseFolder> stalledMount = mountStalledPackage();
    qvTEST::FuseFolder& mount = *stalledMount;
    QV_SKIP_IF_MISSING(mount.why());
    struct Case {
        const char* name;
        std::function<void()> stall;
        std::function<bool()> waiting;  // the attempt waits
    };
    const Case cases[] = {
        {"a read of the package that never returns", [] {}, [&] { return mount.reads("update-package.zip") > 0; }},
        {"the update API that does not answer",
         [&] {
             qvTEST::HttpReply silence;
             silence.action = qvTEST::HttpReply::Action::Stall;
             server->setReply("/v2/update", silence);
             server->clearRequests();
         },
         [&] { return !server->requests("https").empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!service_->process().running()) {
            ASSERT_NO_FATAL_FAILURE(startService());
        }
        c.stall();
        performUpdate();
        ASSERT_TRUE(qvTEST::eventually(c.waiting, 60s)) << service_->log();
        const auto signalled = Clock::now();
        service_->process().signal(SIGTERM);
        EXPECT_TRUE(service_->process().wait(60s)) << "the service did not end\n" << service_->log();
        // Well within the 30 s an HTTP transfer may stall; the read never returns at all.
        EXPECT_LT(Clock::now() - signalled, 20s);
        EXPECT_EQ(service_->process().exitCode(), 0) << service_->log();
    }
    server->releaseStalled();
}

// A service killed while a member's copy is made leaves the member's folder in "received"; the
// next start removes it before it serves anyone, and says so. The removal runs on the service's
// worker once the port is bound, after the service has said it listens, and a client's connection
// is taken by the kernel before the worker serves it: the folder is looked for once the service
// has said it removed it, and that line comes before the first client's.
TEST_F(UpdateEndToEnd, AStartRemovesTheCopiesAKilledRunLeft) {
    ASSERT_NO_FATAL_FAILURE(startService({}, {"QV_UPDATE_COPY_TIMEOUT_MS=120000"}));
    auto mount = mountStalledPackage();
    QV_SKIP_IF_MISSING(mount->why());
    performUpdate();
    ASSERT_TRUE(qvTEST::eventually([&] { return mount->reads("update-package.zip") > 0; }, 60s)) << service_->log();
    const fs::path received = folder_ / "received";
    service_->process().signal(SIGKILL);
    ASSERT_TRUE(service_->process().wait(60s));
    ASSERT_TRUE(fs::exists(received / std::to_string(member_.uid()))) << "the killed run left the member's copy";

    ASSERT_NO_FATAL_FAILURE(startService());
    const std::string said =
        "VPNService: removed what an earlier run left in \"" + received.string() + "\" (users' update copies: 1)";
    ASSERT_TRUE(service_->waitForLog(said)) << service_->log();
    EXPECT_FALSE(fs::exists(received));
    // The clients' connections are served (and logged) on the same worker, after it.
    const std::string served = " Trying to Connect to Service (uid ";
    ASSERT_TRUE(service_->waitForLog(served)) << service_->log();
    const std::string log = service_->log();
    EXPECT_EQ(logged(said), 1u) << log;
    EXPECT_LT(log.find(said), log.find(served)) << "removed before a client is served\n" << log;
}

}  // namespace
