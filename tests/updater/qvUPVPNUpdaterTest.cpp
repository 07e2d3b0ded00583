// The VPN updater against the HTTPS stand-in: what its check reports (and what it deletes),
// one check and one unpacking at a time, an interrupted check that still answers, the check's
// clean-up held off by an unpacking, and the installer parameter file.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvCORAsyncTask.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventLog.h"
#include "qvTESTLogCapture.h"
#include "qvTESTReachableFolder.h"
#include "qvUPTestSupport.h"
#include "qvUPVPNMetafileParser.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdater.h"
#include "qvUPVPNUpdaterFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvUP::VPN::Signals::UnarchiveStatusTypes;
using Records = std::vector<std::vector<std::string>>;

class VPNUpdater : public qvUPTest::UpdateServerTest {
protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        info().setPath(qvAI::kApplicationCachePath, temp.path());
        updater = std::make_unique<qvUP::VPN::Updater>();
        updater->setDatafile(datafile);
        updater->updateCheckedSignal().connect([this](bool complete, bool available, bool mandatory) {
            checks.add(std::to_string(complete) + std::to_string(available) + std::to_string(mandatory));
        });
        updater->unarchiveStatusSignal().connect(
            [this](UnarchiveStatusTypes status) { statuses.add(std::to_string(status)); });
        stale = temp.write("updater/update/stale.txt", "from an earlier unpacking");
    }
    void TearDown() override {
        server->releaseStalled();
        updater.reset();
    }

    Records readParameters(const fs::path& file) {
        Records records;
        qvUP::VPN::MetafileParser parser(file);
        parser.connectFields([&records](const std::vector<std::string>& fields) {
            records.push_back(fields);
            return qvUP::VPN::MetafileParser::ParseOk;
        });
        parser.parse();
        return records;
    }

    std::unique_ptr<qvUP::VPN::Updater> updater;
    qvTEST::EventLog checks;    // "<downloadComplete><available><mandatory>"
    qvTEST::EventLog statuses;
    fs::path stale;
};

TEST_F(VPNUpdater, ACheckFindingANewPackageClearsTheUpdaterFolder) {
    serveUpdate("3.14.0", "/p/update.zip", "package");
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(1));
    EXPECT_EQ(checks.all(), std::vector<std::string>{"011"});
    EXPECT_FALSE(fs::exists(qvUP::VPN::UpdaterFolder::path()));
    const auto seen = server->requests("https");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().path, "/v2/update");
}

TEST_F(VPNUpdater, ACheckFindingTheStoredPackageCompleteKeepsTheFolder) {
    const std::string zip = "zip bytes";
    serveUpdate("3.14.0", "/p/update.zip", zip);
    qvUP::Config stored = qvUPTest::record("3.14.0", server->httpsUrl("/p/update.zip"), zip);
    stored.setFileSize(static_cast<uint32_t>(zip.size()));
    ASSERT_TRUE(datafile.writeConfig(stored));
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(1));
    EXPECT_EQ(checks.all(), std::vector<std::string>{"100"});
    EXPECT_TRUE(fs::exists(stale));
}

TEST_F(VPNUpdater, NoUpdateAnswersFalseThrice) {
    qvTEST::HttpReply reply;
    reply.body = R"({"return_code": {"1900": "No update"}, "data": {}})";
    serveUpdateReply(reply);
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(1));
    EXPECT_EQ(checks.all(), std::vector<std::string>{"000"});
    EXPECT_TRUE(fs::exists(stale));
}

// The pool's cancel-all on a VPN event interrupts the check: it answers (false, false, false),
// and the next request runs a new check. A request while one runs is ignored.
TEST_F(VPNUpdater, AnInterruptedCheckAnswersAndTheNextOneRuns) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    serveUpdateReply(stall);
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    updater->checkForUpdate("3.13.41", "device-1");  // outstanding: ignored
    qvCOR::AsyncTask::cancelAllTasks();
    ASSERT_TRUE(checks.waitForCount(1));
    EXPECT_EQ(checks.all(), std::vector<std::string>{"000"});
    EXPECT_EQ(server->requests("https").size(), 1u);

    serveUpdate("3.14.0", "/p/update.zip", "package");
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(checks.waitForCount(2));
    EXPECT_EQ(checks.all().back(), "011");
}

// The destructor cancels the running check and waits for it; the interrupted check says nothing.
TEST_F(VPNUpdater, DestroyingTheUpdaterEndsItsCheckSilently) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    serveUpdateReply(stall);
    updater->checkForUpdate("3.13.41", "device-1");
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    updater.reset();
    EXPECT_TRUE(checks.all().empty()) << checks.text();
}

TEST_F(VPNUpdater, OneUnpackingAtATime) {
    const std::string zip = qvUPTest::package(temp.path() / "ran", temp.path() / "monitor");
    qvUP::Config stored = qvUPTest::record("3.14.0", "https://u.invalid/p.zip", zip);
    stored.setFileSize(static_cast<uint32_t>(zip.size()));
    ASSERT_TRUE(datafile.writeConfig(stored));
    ASSERT_TRUE(datafile.writePackage(zip));
    updater->unarchiveUpdate();
    updater->unarchiveUpdate();
    ASSERT_TRUE(statuses.waitForCount(1));
    EXPECT_FALSE(statuses.waitForCount(2, std::chrono::milliseconds(300)));
    EXPECT_EQ(statuses.all(), std::vector<std::string>{std::to_string(qvUP::VPN::Signals::UnarchiveSucceeded)});
    EXPECT_FALSE(fs::exists(stale));  // the update folder is unpacked anew
    // Done: the next request unpacks again.
    updater->unarchiveUpdate();
    ASSERT_TRUE(statuses.waitForCount(2));
}

TEST_F(VPNUpdater, TheCleanUpWaitsForNoUnpacking) {
    {
        qvUP::VPN::UpdaterFolder::Claim unpacking;
        updater->cleanup();
        EXPECT_TRUE(fs::exists(stale));
    }
    updater->cleanup();
    EXPECT_FALSE(fs::exists(qvUP::VPN::UpdaterFolder::path()));
}

// The clean-up runs as the desktop user, who may meet an entry it cannot list (one an installer
// left behind as root, say): the entry is logged, the rest is removed, and nothing is thrown
// (on the GUI thread that would end the client). The user's file rights come from the
// filesystem uid of the thread that cleans up.
TEST_F(VPNUpdater, AnEntryTheUserCannotListIsLoggedAndTheRestRemoved) {
    QV_REQUIRE_ROOT();
    const uid_t user = 65534;  // nobody: no right on anything of the test's but what it is given
    // The user's cache folder, where the user can reach it.
    const qvTEST::ReachableFolder cache;
    if (!cache.made()) GTEST_SKIP() << cache.why();
    info().setPath(qvAI::kApplicationCachePath, cache.path());
    const fs::path removable = cache.makeFolder("updater/update") / "stale.txt";
    std::ofstream(removable.string()) << "from an earlier unpacking";
    const fs::path locked = cache.makeFolder("updater/locked");
    std::ofstream((locked / "kept.txt").string()) << "left by root";
    ASSERT_EQ(::lchown(cache.path().c_str(), user, user), 0);
    for (fs::recursive_directory_iterator it(cache.path()), end; it != end; ++it) {
        ASSERT_EQ(::lchown(it->path().c_str(), user, user), 0) << it->path();
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

    qvTEST::LogCapture log;
    std::string thrown = "(not run)";
    std::thread asUser([&] {
        ::setfsuid(user);
        if (static_cast<uid_t>(::setfsuid(user)) != user) return;
        thrown.clear();
        try {
            updater->cleanup();
        } catch (const std::exception& error) {
            thrown = error.what();
        }
        ::setfsuid(0);
    });
    asUser.join();
    EXPECT_EQ(thrown, "");
    EXPECT_TRUE(log.anyMessageContains(locked.string())) << "the entry is named";
    EXPECT_FALSE(fs::exists(removable)) << "what the user may remove goes";
    EXPECT_TRUE(fs::exists(locked));
    ::chmod(locked.c_str(), 0700);
}

TEST_F(VPNUpdater, TheParameterFileNamesTheProgramThePackageAndThePort) {
    info().setPath(qvAI::kApplicationBinaryPath, "/opt/quenvar/bin/QuenvarVPN");
    info().setPath(qvAI::kServiceBinaryPath, "/opt/quenvar/bin/QuenvarService");
    qvUP::Config stored = qvUPTest::record("3.14.0", "https://u.invalid/p.zip", "zip");
    ASSERT_FALSE(stored.hasNewVersion());
    ASSERT_TRUE(datafile.writeConfig(stored));
    fs::path written;
    ASSERT_TRUE(updater->saveInstallerConfigFile(written, 4242));
    ASSERT_TRUE(updater->saveInstallerConfigFile(written, 4242));  // replaced, same path
    const fs::path updaterFolder = qvUP::VPN::UpdaterFolder::path();
    EXPECT_EQ(written, qvUP::VPN::Layout::parameterFile(updaterFolder));
    Records expected = {
        {"kInstallParameterOldVersion", "3.13.41"},
        {"kInstallParameterUpdatePackage", (updaterFolder / "update").string()},
        {"kInstallParameterRestartUIBinary", "/opt/quenvar/bin/QuenvarVPN"},
        {"kInstallParameterServiceBinary", "/opt/quenvar/bin/QuenvarService"},
    };
    for (const auto& entry : info().paths()) expected.push_back({entry.first, entry.second.string()});
    expected.push_back({"kInstallParameterPortList", "4242,"});
    EXPECT_EQ(readParameters(written), expected);

    stored.setHasNewVersion(true);
    ASSERT_TRUE(datafile.writeConfig(stored));
    ASSERT_TRUE(updater->saveInstallerConfigFile(written, 4242));
    const Records withVersion = readParameters(written);
    ASSERT_GE(withVersion.size(), 2u);
    EXPECT_EQ(withVersion[1], (std::vector<std::string>{"kInstallParameterNewVersion", "3.14.0"}));
}

}  // namespace
