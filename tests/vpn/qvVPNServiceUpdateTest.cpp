// performUpdate: the runner runs an installer as root only from its own staged copy of the
// client's package, after the update API (the HTTPS stand-in) confirmed that copy's size and
// digest and the copy unpacked and verified in root's staging folder, with a parameter file of
// its own; what the requester hears in each case. Requests come from root here (uid 0); the
// service's end-to-end test sends them as a member of the service group.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <functional>
#include <memory>
#include <thread>

#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvNETCertificateManager.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvVPNServiceTestSupport.h"

namespace qvVPNTest {
namespace {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;

constexpr char kUpdateFailed[] = "updateError:Update process Failed. Unable to start installer binary.";

// One stand-in for the whole program (only the first CA file of the "root" set counts), ended
// when the program ends.
qvTEST::HttpStandIn& standIn() {
    static qvTEST::HttpStandIn* const made = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        auto* server = new qvTEST::HttpStandIn;
        qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), server->caFile());
        qvTEST::atProgramEnd([server] { delete server; });
        return server;
    }();
    return *made;
}

class Update : public RunnerTest {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        folder_ = qvUPTest::makeTrustedUpdateFolder("qv-vpn-updates", why);
        QV_SKIP_IF_MISSING(why);
        ::setenv("QV_UPDATE_FOLDER", folder_.c_str(), 1);
        ::setenv("QV_API_HOST", standIn().httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        qvAI::AppInfo::setInstance(&info_);
        // Root's own client: every folder on the way root's and writable by nobody else.
        updater_ = folder_ / "client" / "cache" / "updater";
        genuine_ = qvUPTest::package(marker(), temp.path() / "monitor");
    }
    void TearDown() override {
        service.reset();  // an attempt still under way ends before its folder goes
        ::unsetenv("QV_UPDATE_FOLDER");
        ::unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
        qvAI::AppInfo::setInstance(nullptr);
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    void update(const fs::path& installer, const fs::path& argument, uint64_t connection = 0) {
        service->performUpdate(installer, argument, qvVPN::Requester{0, connection});
    }
    fs::path marker() const { return folder_ / "ran"; }
    fs::path staging() const { return folder_ / "staging"; }
    fs::path clientInstaller() const { return Layout::installer(updater_); }
    fs::path clientParameters() const { return Layout::parameterFile(updater_); }

    // The client checked (the API offers the genuine package) and unpacked it.
    void prepareClient() {
        qvUPTest::offerUpdate(standIn(), "3.14.0", genuine_);
        qvUPTest::prepareClientFolder(updater_, genuine_);
    }
    std::string waitForMarker() const {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(marker())) return qvTEST::TempFolder::read(marker());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    // The request is refused: the update error, the reason logged, nothing run, nothing left
    // in staging.
    void expectRefused(const std::string& reason) {
        EXPECT_EQ(recorder->waitFor(1), Lines{kUpdateFailed});
        EXPECT_TRUE(log.contains("ERROR", "vpn", reason)) << logText(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_FALSE(fs::exists(staging()));
    }

    qvAI::AppInfo info_{"qv0211", "Quenvar VPN", "3.13.41"};
    fs::path folder_;
    fs::path updater_;
    std::string genuine_;
};

TEST_F(Update, TheVerifiedStagedInstallerRunsWithTheServicesOwnParameterFile) {
    prepareClient();
    update(clientInstaller(), clientParameters(), 7);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted for 7"});
    const std::string ran = waitForMarker();
    const fs::path stagedFolder = Layout::installerFolder(staging());
    EXPECT_NE(ran.find("installer genuine\narg " + Layout::parameterFile(staging()).string() + "\ncwd " +
                       stagedFolder.string() + "\nuid 0\n"),
              std::string::npos)
        << ran;
    // The service's own parameter file: its version, the staged package, its programs and named
    // paths, and of the client's file the monitor port alone.
    const fs::path programs = info_.path(qvAI::kApplicationContainerPath);
    std::string expected = "kInstallParameterOldVersion|3.13.41\nkInstallParameterUpdatePackage|" +
                           Layout::updateFolder(staging()).string() + "\nkInstallParameterRestartUIBinary|" +
                           (programs / "QuenvarVPN").string() + "\nkInstallParameterServiceBinary|" +
                           (programs / "QuenvarService").string() + "\n";
    for (const auto& entry : info_.paths()) expected += entry.first + "|" + entry.second.string() + "\n";
    expected += "kInstallParameterPortList|4242,\n";
    EXPECT_EQ(ran.substr(ran.find("kInstallParameterOldVersion")), expected);
    // The staged copy of the package is gone; the unpacked package stays for the installer.
    EXPECT_FALSE(fs::exists(Layout::packageZip(staging())));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(staging()), fs::directory_iterator()).size(), 2u)
        << "staging holds the update folder and the parameter file";
    EXPECT_TRUE(log.contains("DEBUG", "vpn", "VPNService: Requesting Perform Update..."));
    const auto asked = standIn().requests("https");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/v2/update");
}

// The client's unpacked folder only says where its package lies: an installer replaced there
// after the unpacking never runs.
TEST_F(Update, AnInstallerReplacedInTheClientsFolderChangesNothing) {
    prepareClient();
    qvUPTest::writeFile(clientInstaller(), qvUPTest::installerScript(marker(), "replaced"));
    update(clientInstaller(), clientParameters());
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted"});
    EXPECT_EQ(waitForMarker().rfind("installer genuine\n", 0), 0u);
}

TEST_F(Update, PackagesTheServiceCannotVerifyRunNothing) {
    struct Case {
        const char* name;
        std::function<void()> change;  // after the client's check and unpacking
        std::string reason;
    };
    const Case cases[] = {
        {"a package swapped after the check",
         [&] {
             const std::string other = qvUPTest::package(marker(), temp.path() / "monitor", "swapped");
             qvUPTest::prepareClientFolder(updater_, other);
         },
         "not the offered update's"},
        {"a package of another size than the offered one",
         [&] { qvUPTest::writeFile(Layout::packageZip(updater_), genuine_ + "trailing bytes"); },
         "bytes, not the offered update's " + std::to_string(genuine_.size())},
        {"the API offers no update any more", [&] { qvUPTest::offerNoUpdate(standIn()); }, "offers no update"},
        {"the API offers the running version", [&] { qvUPTest::offerUpdate(standIn(), "3.13.41", genuine_); },
         "not newer than 3.13.41"},
        {"the package is a link to the genuine one",
         [&] {
             const fs::path elsewhere = temp.write("elsewhere.zip", genuine_);
             fs::remove(Layout::packageZip(updater_));
             fs::create_symlink(elsewhere, Layout::packageZip(updater_));
         },
         "cannot be opened"},
        {"the package is gone", [&] { fs::remove(Layout::packageZip(updater_)); }, "cannot be opened"},
        {"the offered package's files do not match its manifest",
         [&] {
             std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
             const std::string manifest = qvUPTest::manifestBytes(entries);
             entries[4].content[0] = 'X';
             entries.insert(entries.begin(), qvUPTest::ZipEntry{"update/Manifest", manifest, 0100644, false});
             const std::string broken = qvUPTest::zipBytes(entries, false);
             qvUPTest::offerUpdate(standIn(), "3.14.0", broken);
             qvUPTest::writeFile(Layout::packageZip(updater_), broken);
         },
         "does not unpack and verify"},
        {"the parameter file has no port list line",
         [&] {
             qvUP::VPN::MetafileWriter writer(clientParameters());
             writer.addField(Layout::kUpdatePackageKey).addField(Layout::updateFolder(updater_).string()).endLine();
             ASSERT_TRUE(writer.save());
         },
         "has no kInstallParameterPortList line"},
        {"the parameter file unpacks to more than its cap",
         [&] {
             qvUP::VPN::MetafileWriter writer(clientParameters());
             writer.addField(Layout::kUpdatePackageKey).addField(Layout::updateFolder(updater_).string()).endLine();
             writer.addField("filler").addField(std::string(2 * 1024 * 1024, 'a')).endLine();
             ASSERT_TRUE(writer.save());
         },
         "the parameter file does not read within"},
        {"the parameter file is no metafile", [&] { qvUPTest::writeFile(clientParameters(), "plain text"); },
         "the parameter file does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        log.clear();
        prepareClient();
        c.change();
        update(clientInstaller(), clientParameters());
        expectRefused(c.reason);
    }
}

TEST_F(Update, InstallerPathsOfAnyOtherFormRunNothing) {
    prepareClient();
    const fs::path otherUpdater = temp.path() / "other";
    fs::create_directories(otherUpdater / "update" / "installer");
    struct Case {
        const char* name;
        fs::path installer;
        fs::path argument;
        std::string reason;
    };
    const std::string form = "has not the form <updater folder>/update/installer/QVUpdInstaller.exe";
    const Case cases[] = {
        {"another program in the installer folder", Layout::installerFolder(updater_) / "QVUpdMonitor.exe",
         clientParameters(), form},
        {"a folder not named updater", Layout::installer(otherUpdater), otherUpdater / "IPA", form},
        {"a path that climbs", updater_ / "update" / ".." / "update" / "installer" / "QVUpdInstaller.exe",
         clientParameters(), form},
        {"a relative path", fs::path("updater/update/installer/QVUpdInstaller.exe"), clientParameters(), ""},
        {"an argument elsewhere", clientInstaller(), temp.write("IPA", "x"), "the installer argument"},
        {"the argument of another updater folder", clientInstaller(), otherUpdater / "updater" / "IPA",
         "the installer argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        log.clear();
        update(c.installer, c.argument);
        expectRefused(c.reason);
    }
}

TEST_F(Update, AnInstallerFolderThatDoesNotExistIsLoggedAndAnswered) {
    update(updater_ / "update" / "installer" / "QVUpdInstaller.exe", clientParameters());
    expectRefused("Installer binary dir does not exist: " + Layout::installerFolder(updater_).string());
}

TEST_F(Update, AStagedInstallerThatCannotStartRaisesTheUpdateError) {
    std::vector<qvUPTest::ZipEntry> entries = qvUPTest::packageEntries(marker(), temp.path() / "monitor");
    entries[2].mode = 0100644;
    genuine_ = qvUPTest::zipBytes(entries);
    prepareClient();
    update(clientInstaller(), clientParameters());
    expectRefused("Unable to run Installer binary: \"" + Layout::installer(staging()).string() + "\"");
}

// The attempt runs on a pool thread and returns at once; while one is under way (here waiting
// for the update API), another request is refused at once, to its own requester.
TEST_F(Update, OneAttemptAtATime) {
    prepareClient();
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    standIn().setReply("/v2/update", stall);
    standIn().clearRequests();
    update(clientInstaller(), clientParameters(), 1);
    ASSERT_TRUE(qvTEST::eventually([] { return !standIn().requests("https").empty() &&
                                               standIn().requests("https").back().path == "/v2/update"; },
                                   std::chrono::seconds(10), std::chrono::milliseconds(10)));
    EXPECT_TRUE(recorder->events().empty());
    update(clientInstaller(), clientParameters(), 2);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateError for 2:Update process Failed. Unable to start installer binary."});
    EXPECT_TRUE(log.contains("ERROR", "vpn", "another update is being staged"));
    standIn().releaseStalled();
    EXPECT_EQ(recorder->waitFor(2).back(), "updateError for 1:Update process Failed. Unable to start installer binary.");
    // Over: the next request is taken.
    recorder->clear();
    qvUPTest::offerUpdate(standIn(), "3.14.0", genuine_);
    update(clientInstaller(), clientParameters(), 3);
    EXPECT_EQ(recorder->waitFor(1), Lines{"updateStarted for 3"});
    EXPECT_EQ(waitForMarker().rfind("installer genuine\n", 0), 0u);
}

}  // namespace
}  // namespace qvVPNTest
