// An update end to end: the client's own updater checks the update API (the HTTPS stand-in),
// downloads, unpacks and verifies the package, writes the parameter file and starts the update
// monitor from it; the real QuenvarService, asked to perform the update, runs only its own
// staged and verified copy as root, with a parameter file of its own. What it cannot verify runs
// nothing and answers event 7, to the client that asked alone.
//
// The client is a member of the service group (a system user of the test's own): its connection
// and its updater folder are that user's, and what an attacker of the service would change in
// the folder is changed as that user (setpriv). A bystander, root's client, watches.
//
// The test program runs in a network namespace of its own; the service it starts listens on its
// 127.0.0.1:50505 and reaches the stand-in there, trusting the stand-in's CA (QV_API_CA_FILE).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <functional>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvDMNTestService.h"
#include "qvIPCProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventLog.h"
#include "qvTESTEventually.h"
#include "qvTESTSystemUser.h"
#include "qvUPTestSupport.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdater.h"
#include "qvUPVPNUpdaterFolder.h"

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
        qvAPITest::identity().setPath(qvAI::kApplicationCachePath, home_ / "cache");
        updater_ = qvUP::VPN::UpdaterFolder::path();
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
        service_ = std::make_unique<InstalledService>();
        ASSERT_TRUE(service_->start({"QV_UPDATE_FOLDER=" + folder_.string(), "QV_API_HOST=" + server->httpsHost(),
                                     "QV_API_CA_FILE=" + server->caFile(), "QV_SERVICE_GROUP=" + member_.group()}))
            << service_->error();
        std::string failed;
        ASSERT_TRUE(client_.connect(&failed, member_.uid())) << failed;
        ASSERT_TRUE(bystander_.connect(&failed)) << failed;
    }
    void TearDown() override {
        service_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path marker() const { return folder_ / "ran"; }
    fs::path staging() const { return folder_ / "staging"; }
    std::string waitForFile(const fs::path& file) const {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(file)) return qvTEST::TempFolder::read(file);
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
    // The member's client has checked (the API offers the genuine package) and unpacked it;
    // its home is the member's.
    void prepareMembersClient() {
        qvUPTest::offerUpdate(*server, "3.14.0", genuine_);
        qvUPTest::prepareClientFolder(updater_, genuine_);
        writeParameters(kMonitorPort, "");
        giveToMember(home_);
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
    void giveToMember(const fs::path& top) {
        ASSERT_EQ(::lchown(top.c_str(), member_.uid(), member_.gid()), 0) << top;
        for (fs::recursive_directory_iterator it(top), end; it != end; ++it) {
            ASSERT_EQ(::lchown(it->path().c_str(), member_.uid(), member_.gid()), 0) << it->path();
        }
        ::chmod(top.c_str(), 0700);
    }
    void asMember(const std::vector<std::string>& command) {
        std::string output;
        ASSERT_EQ(member_.run(command, &output), 0) << output;
    }
    // The member asks for the update of its folder.
    void performUpdate() { client_.vpn().performUpdate(Layout::installer(updater_), Layout::parameterFile(updater_)); }
    // The bystander hears nothing of the member's update: the answer to its own request is all
    // that reaches it (it would come after a notification sent to it before).
    void expectBystanderHeardNothing() {
        bystander_.events.clear();
        bystander_.restoreState();
        EXPECT_TRUE(bystander_.events.waitFor("restoredState"));
        EXPECT_EQ(bystander_.events.all(), std::vector<std::string>{"restoredState"});
    }
    // Refused: the update error to the member, the reason in the service's log, nothing run, no
    // copy left in staging.
    void expectRefused(const std::string& reason) {
        ASSERT_TRUE(client_.events.waitFor("updateError")) << client_.events.text() << service_->log();
        EXPECT_TRUE(qvTEST::eventually([&] { return service_->log().find(reason) != std::string::npos; }, 5s))
            << reason << "\n" << service_->log();
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_FALSE(fs::exists(Layout::packageZip(staging())));
    }

    qvTEST::SystemUser member_;
    fs::path folder_;
    fs::path home_;
    fs::path updater_;
    std::string genuine_;
    std::unique_ptr<InstalledService> service_;
    ServiceClient client_;
    ServiceClient bystander_;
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
    ASSERT_TRUE(downloads.waitFor("downloaded", 20s));
    updater.checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(2));
    EXPECT_EQ(checks.all().back(), "101");  // downloaded, mandatory
    updater.unarchiveUpdate();
    ASSERT_TRUE(statuses.waitForCount(1, 20s));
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
    client_.vpn().performUpdate(Layout::installer(updater_), parameters);
    ASSERT_TRUE(client_.events.waitFor("updateStarted")) << client_.events.text() << service_->log();
    const std::string ran = waitForFile(marker());
    EXPECT_NE(ran.find("installer genuine\narg " + Layout::parameterFile(staging()).string()), std::string::npos) << ran;
    EXPECT_NE(ran.find("uid 0\n"), std::string::npos) << ran;
    // The service's own parameter file: its version, the staged package, its own programs, the
    // member's monitor port; nothing of the client's folder.
    const fs::path programs = service_->prefix() / "bin";
    for (const std::string& line :
         {std::string("kInstallParameterOldVersion|3.13.41\n"), "kInstallParameterUpdatePackage|" + Layout::updateFolder(staging()).string() + "\n",
          "kInstallParameterRestartUIBinary|" + (programs / "QuenvarVPN").string() + "\n",
          "kInstallParameterServiceBinary|" + (programs / "QuenvarService").string() + "\n",
          std::string("kInstallParameterPortList|45678,\n")}) {
        EXPECT_NE(ran.find(line), std::string::npos) << line << ran;
    }
    EXPECT_EQ(ran.find(home_.string()), std::string::npos) << ran;
    EXPECT_FALSE(fs::exists(Layout::packageZip(staging())));
}

TEST_F(UpdateEndToEnd, OnlyWhatTheServiceVerifiedRuns) {
    struct Case {
        const char* name;
        std::function<void()> change;  // after the client's check and unpacking
        fs::path installer;           // empty: the client's installer
        const char* event;
        const char* tag;              // the installer that ran, or nullptr for none
    };
    const fs::path elsewhere = home_ / "elsewhere" / "update" / "installer" / "QVUpdInstaller.exe";
    const Case cases[] = {
        {"a package swapped after the check",
         [&] { qvUPTest::prepareClientFolder(updater_, qvUPTest::package(marker(), temp.path() / "m", "swapped")); },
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
        fs::remove(marker());
        client_.events.clear();
        prepareMembersClient();
        c.change();
        giveToMember(home_);
        const fs::path installer = c.installer.empty() ? Layout::installer(updater_) : c.installer;
        client_.vpn().performUpdate(installer, Layout::parameterFile(installer.parent_path().parent_path().parent_path()));
        ASSERT_TRUE(client_.events.waitFor(c.event)) << client_.events.text() << service_->log();
        if (c.tag == nullptr) {
            std::this_thread::sleep_for(200ms);
            EXPECT_FALSE(fs::exists(marker()));
        } else {
            EXPECT_EQ(waitForFile(marker()).rfind(std::string("installer ") + c.tag + "\n", 0), 0u);
        }
        // Whatever the outcome, the copy of the package is gone.
        EXPECT_FALSE(fs::exists(Layout::packageZip(staging())));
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
        fs::remove(marker());
        client_.events.clear();
        prepareMembersClient();
        writeParameters(kMonitorPort, c.extra, c.secondMember);
        giveToMember(home_);
        performUpdate();
        ASSERT_TRUE(client_.events.waitFor("updateStarted")) << client_.events.text() << service_->log();
        const std::string ran = waitForFile(marker());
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
        client_.events.clear();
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
        10s, 10ms))
        << service_->log();
    bystander_.restoreState();
    EXPECT_TRUE(bystander_.events.waitFor("restoredState", 10s)) << "the bystander was held up\n" << service_->log();
    server->releaseStalled();
    EXPECT_TRUE(client_.events.waitFor("updateError")) << client_.events.text();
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
    qvUPTest::prepareClientFolder(updater_, qvUPTest::package(marker(), temp.path() / "m", "swapped"));
    giveToMember(home_);
    performUpdate();
    ASSERT_TRUE(client_.events.waitFor("updateError")) << client_.events.text() << service_->log();
    expectBystanderHeardNothing();

    client_.events.clear();
    prepareMembersClient();
    performUpdate();
    ASSERT_TRUE(client_.events.waitFor("updateStarted")) << client_.events.text() << service_->log();
    expectBystanderHeardNothing();
    EXPECT_EQ(waitForFile(marker()).rfind("installer genuine\n", 0), 0u);
}

// The member's folder is walked without following a link, and every folder on the way must be
// root's or the member's and writable by nobody else.
TEST_F(UpdateEndToEnd, OnlyTheMembersOwnFolderIsStaged) {
    // A root-only folder holding a genuine package and a parameter file.
    const fs::path rootOnly = folder_ / "root-only";
    const fs::path rootsUpdater = rootOnly / "cache" / "updater";
    qvUPTest::prepareClientFolder(rootsUpdater, genuine_);
    ::chmod(rootOnly.c_str(), 0700);
    const fs::path cache = updater_.parent_path();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string reason;
    };
    const Case cases[] = {
        {"the updater folder is a link to a root-only folder",
         [&] {
             asMember({"rm", "-rf", updater_.string()});
             asMember({"ln", "-s", rootsUpdater.string(), updater_.string()});
         },
         "is a link or not a folder"},
        {"a folder above is a link to a root-only folder",
         [&] {
             asMember({"rm", "-rf", cache.string()});
             asMember({"ln", "-s", (rootOnly / "cache").string(), cache.string()});
         },
         "is a link or not a folder"},
        {"the updater folder is another user's",
         [&] { ASSERT_EQ(::lchown(updater_.c_str(), 65534, 65534), 0); }, "is owned by uid 65534"},
        {"the updater folder is writable by others", [&] { asMember({"chmod", "0777", updater_.string()}); },
         "is writable by its group or by others"},
        {"a folder above is writable by its group", [&] { asMember({"chmod", "0770", cache.string()}); },
         "is writable by its group or by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_.events.clear();
        fs::remove_all(home_);
        fs::create_directories(home_);
        prepareMembersClient();
        c.change();
        performUpdate();
        expectRefused(c.reason);
    }
}

}  // namespace
