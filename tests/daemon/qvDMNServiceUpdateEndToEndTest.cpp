// An update end to end: the client's own updater checks the update API (the HTTPS stand-in),
// downloads, unpacks and verifies the package, writes the parameter file and starts the update
// monitor from it; the real QuenvarService, asked to perform the update, runs only its own
// staged and verified copy as root. What it cannot verify runs nothing and answers event 7.
//
// The test program runs in a network namespace of its own; the service it starts listens on its
// 127.0.0.1:50505 and reaches the stand-in there, trusting the stand-in's CA (QV_API_CA_FILE).
#include <gtest/gtest.h>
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

class UpdateEndToEnd : public qvUPTest::UpdateServerTest {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        QV_REQUIRE_ROOT();
        std::string why;
        folder_ = qvUPTest::makeTrustedUpdateFolder("qv-service-updates", why);
        QV_SKIP_IF_MISSING(why);
        UpdateServerTest::SetUp();
        qvAPITest::identity().setPath(qvAI::kApplicationCachePath, temp.path() / "cache");
        updater_ = qvUP::VPN::UpdaterFolder::path();
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
        service_ = std::make_unique<InstalledService>();
        ASSERT_TRUE(service_->start({"QV_UPDATE_FOLDER=" + folder_.string(), "QV_API_HOST=" + server->httpsHost(),
                                     "QV_API_CA_FILE=" + server->caFile()}))
            << service_->error();
        std::string failed;
        ASSERT_TRUE(client_.connect(&failed)) << failed;
    }
    void TearDown() override {
        service_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path marker() const { return folder_ / "ran"; }
    std::string waitForFile(const fs::path& file) const {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(file)) return qvTEST::TempFolder::read(file);
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }

    fs::path folder_;
    fs::path updater_;
    std::string genuine_;
    std::unique_ptr<InstalledService> service_;
    ServiceClient client_;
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

    client_.vpn().performUpdate(Layout::installer(updater_), parameters);
    ASSERT_TRUE(client_.events.waitFor("updateStarted")) << client_.events.text() << service_->log();
    const std::string ran = waitForFile(marker());
    const fs::path staging = folder_ / "staging";
    EXPECT_NE(ran.find("installer genuine\narg " + Layout::parameterFile(staging).string()), std::string::npos) << ran;
    EXPECT_NE(ran.find("uid 0\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("kInstallParameterUpdatePackage|" + Layout::updateFolder(staging).string() + "\n"),
              std::string::npos)
        << ran;
    EXPECT_NE(ran.find("kInstallParameterPortList|45678,\n"), std::string::npos) << ran;
}

TEST_F(UpdateEndToEnd, OnlyWhatTheServiceVerifiedRuns) {
    struct Case {
        const char* name;
        std::function<void()> change;  // after the client's check and unpacking
        fs::path installer;           // empty: the client's installer
        const char* event;
        const char* tag;              // the installer that ran, or nullptr for none
    };
    const fs::path elsewhere = temp.path() / "elsewhere" / "update" / "installer" / "QVUpdInstaller.exe";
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(marker());
        client_.events.clear();
        qvUPTest::offerUpdate(*server, "3.14.0", genuine_);
        qvUPTest::prepareClientFolder(updater_, genuine_);
        c.change();
        const fs::path installer = c.installer.empty() ? Layout::installer(updater_) : c.installer;
        client_.vpn().performUpdate(installer, Layout::parameterFile(installer.parent_path().parent_path().parent_path()));
        ASSERT_TRUE(client_.events.waitFor(c.event)) << client_.events.text() << service_->log();
        if (c.tag == nullptr) {
            std::this_thread::sleep_for(200ms);
            EXPECT_FALSE(fs::exists(marker()));
        } else {
            EXPECT_EQ(waitForFile(marker()).rfind(std::string("installer ") + c.tag + "\n", 0), 0u);
        }
    }
}

}  // namespace
