#include "qvUITunDriver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "qvAIAppInfo.h"
#include "qvTESTEnvironment.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvTESTQt.h"
#include "qvTESTTempFolder.h"
#include "qvTUNHelper.h"
#include "qvUITunDriverSystem.h"

namespace {

namespace fs = boost::filesystem;
using qvUI::TunDriver;
using qvUI::TunDriverSystem;

class FakeTunDriverSystem : public TunDriverSystem {
public:
    bool present = false;
    Run result;
    int runs = 0;
    Path tool;
    std::vector<std::string> arguments;

    bool isDriverPresent() const override { return present; }
    Run runElevated(const Path& t, const std::vector<std::string>& a, const std::function<void()>& started) override {
        ++runs;
        tool = t;
        arguments = a;
        if (result.started && started) started();
        return result;
    }
};

TEST(TunDriverInstaller, TheHelpersPlaceIsFixedAndAbsolute) {
    const fs::path helper = qvTUN::Helper::installedPath();
    EXPECT_TRUE(helper.is_absolute()) << helper;
    EXPECT_EQ(helper.filename(), "tapinstall");
}

TEST(TunDriverInstaller, FolderVariantsAndTheInstallersArguments) {
    struct Case {
        int version;
        const char* architecture;
        const char* folder;
    };
    const Case cases[] = {
        {12, "32", "/opt/Quenvar VPN/driver/win32"},
        {12, "64", "/opt/Quenvar VPN/driver/win64"},
        {13, "32", "/opt/Quenvar VPN/driver6/win32"},
        {13, "64", "/opt/Quenvar VPN/driver6/win64"},
        {0, "", "/opt/Quenvar VPN/driver/win32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const TunDriver::Installer installer = TunDriver::installerFor("/opt", c.version, c.architecture);
        const std::string folder = c.folder;
        EXPECT_EQ(installer.tool, qvTUN::Helper::installedPath()) << "one fixed helper, whatever the folder";
        EXPECT_EQ(installer.parameters, "install \"" + folder + "/VorTAP.inf\" vortap");
        EXPECT_EQ(installer.arguments, (std::vector<std::string>{"install", folder + "/VorTAP.inf", "vortap"}));
    }
}

class TunDriverTest : public ::testing::Test {
protected:
    std::shared_ptr<qvTEST::FakeSystemFacts> facts = std::make_shared<qvTEST::FakeSystemFacts>();
    qvAI::AppInfo info{"qv0211", "Quenvar VPN", "3.13.41", facts};
    std::shared_ptr<FakeTunDriverSystem> system = std::make_shared<FakeTunDriverSystem>();
    int hides = 0;
    TunDriver driver{info, system, [this] { ++hides; }};
    qvTEST::LogCapture log;
};

TEST_F(TunDriverTest, APresentDriverRunsNoInstaller) {
    system->present = true;
    EXPECT_TRUE(driver.installTAPDriver());
    EXPECT_EQ(system->runs, 0);
    EXPECT_TRUE(log.contains("INFO", "ui", "PATH: /opt/quenvar"));
    EXPECT_FALSE(log.contains("", "ui", "Installing TAP driver..."));
}

TEST_F(TunDriverTest, AnAbsentDriverRunsTheInstallerOnceAndItsResultDecides) {
    struct Case {
        const char* name;
        TunDriverSystem::Run run;
        bool installed;
        int hides;
        const char* line;
    };
    const Case cases[] = {
        {"exit 0", {true, true, 0, ""}, true, 1, "TAP driver installed successfully."},
        {"exit 3", {true, true, 3, ""}, false, 1, "tapinstall process failed to install TAP driver (reason: 3)"},
        {"refused prompt", {false, false, 0, "the authentication prompt was dismissed"}, false, 0,
         "tapinstall process failed to launch (reason: the authentication prompt was dismissed)"},
        {"killed", {true, false, 0, "Process crashed"}, false, 1,
         "failed to get tapinstall exit code (reason: Process crashed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system->runs = hides = 0;
        system->result = c.run;
        log.clear();
        EXPECT_EQ(driver.installTAPDriver(), c.installed);
        EXPECT_EQ(system->runs, 1);
        EXPECT_EQ(hides, c.hides);
        EXPECT_TRUE(log.contains("INFO", "ui", c.line));
        const TunDriver::Installer expected = TunDriver::installerFor("/opt/quenvar", info.windowsVersion(), info.architecture());
        EXPECT_EQ(system->tool, qvTUN::Helper::installedPath());
        EXPECT_EQ(system->arguments, expected.arguments);
        EXPECT_TRUE(log.contains("DEBUG", "ui", "FULL PATH: " + expected.parameters));
    }
}

TEST(TunDriverFailure, TheBoxSaysSoAndTheClientQuits) {
    qvTEST::ModalDialogCloser closer;
    int quits = 0;
    TunDriver::showInstallFailure([&] { ++quits; });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(closer.closed(), QStringList{"QMessageBox: TAP driver install error: TAP driver installation failed, "
                                           "closing Quenvar now. Please reopen Quenvar and try again."});
}

// The machine's layer: the tun device, and the installer run through a stand-in for pkexec
// that either runs the command it is given or answers as a dismissed prompt does.
//
// The device is there when the node is the tun device, whether or not the user asking may open
// it: the service opens it, as root. Asked as a member of the service's group (the probe, through
// setpriv), of nodes the test makes with mknod and of the machine's own device.
TEST(TunDriverLinux, TheDeviceIsThereWhenItIsTheTunDeviceWhateverTheUserMayOpen) {
    EXPECT_FALSE(TunDriverSystem::linuxSystem("/nonexistent/net/tun")->isDriverPresent());
    QV_REQUIRE_ROOT();
    QV_REQUIRE_TUN();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    const qvTEST::ReachableFolder reachable;
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
    const std::string probe = reachable.copyFromBuild("tests/bin/qvUITunDeviceProbe").string();
    const fs::path nodes = reachable.makeFolder("dev");
    const struct {
        const char* name;
        mode_t type;  // 0: nothing there
        unsigned major, minor;
        mode_t mode;
        bool present;
    } cases[] = {
        {"the tun device, root's alone", S_IFCHR, 10, 200, 0600, true},
        {"the tun device, the member's group may open it", S_IFCHR, 10, 200, 0660, true},
        {"another character device (null's numbers)", S_IFCHR, 1, 3, 0666, false},
        {"a plain file", S_IFREG, 0, 0, 0666, false},
        {"nothing there", 0, 0, 0, 0, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path node = nodes / ("node" + std::to_string(++made));
        if (c.type != 0) {
            ASSERT_EQ(0, ::mknod(node.c_str(), c.type | c.mode, makedev(c.major, c.minor))) << std::strerror(errno);
            ASSERT_EQ(0, ::chown(node.c_str(), 0, member.gid()));
            ASSERT_EQ(0, ::chmod(node.c_str(), c.mode));
        }
        EXPECT_EQ(member.run({probe, node.string()}), c.present ? 0 : 1);
    }
    EXPECT_EQ(member.run({probe, "/dev/net/tun"}), 0) << "the machine's own, whatever its mode";
    EXPECT_TRUE(TunDriverSystem::linuxSystem()->isDriverPresent()) << "and as root";
}

// The ownership check refuses a helper others may change or that is not there, and says so in
// the helper's own words (the refusal reaches the log as the reason the helper did not launch).
TEST(TunDriverLinux, ARefusalNamesTheHelperAndItsFolder) {
    qvTEST::TempFolder temp;
    const fs::path folder = fs::canonical(temp.path());
    const fs::path writable = temp.write("tapinstall", "#!/bin/sh\nexit 0\n");
    ::chmod(writable.c_str(), 0775);
    const struct {
        fs::path tool;
        std::string reason;
    } cases[] = {
        {folder / "absent" / "tapinstall",
         "the tunnel helper's folder \"" + (folder / "absent").string() + "\" cannot be resolved"},
        {folder / "no-tapinstall", "the tunnel helper \"" + (folder / "no-tapinstall").string() + "\" cannot be resolved"},
        {folder / "tapinstall",
         "the tunnel helper \"" + (folder / "tapinstall").string() + "\" is writable by its group or by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool.string());
        const auto run = TunDriverSystem::linuxSystem("", "/bin/true")->runElevated(c.tool, {}, {});
        EXPECT_FALSE(run.started);
        EXPECT_EQ(run.reason, c.reason);
    }
}

// The installer and the stand-ins for pkexec are the test's own scripts in a folder only root may
// change (qvTEST::rootOnlyBase), as the installer's place must be, wherever the checkout lies.
class TunDriverLinuxRun : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        const fs::path base = qvTEST::rootOnlyBase(why);
        ASSERT_FALSE(base.empty()) << why;
        scratch = std::make_unique<qvTEST::TempFolder>(base);
        folder = scratch->path();
        tool = script("tapinstall", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit $QV_TEST_TAP_EXIT\n");
        passThrough = script("pkexec-run", "exec \"$@\"\n");
        dismissed = script("pkexec-dismissed", "exit 126\n");
    }

    fs::path script(const std::string& name, const std::string& body) const {
        const fs::path file = folder / name;
        std::ofstream(file.string()) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
        return file;
    }

    std::unique_ptr<qvTEST::TempFolder> scratch;
    fs::path folder, tool, passThrough, dismissed;
};

TEST_F(TunDriverLinuxRun, ExitCodesAndARefusedPromptComeBackAsTheyWere) {
    struct Case {
        const char* name;
        const char* exitCode;
        bool dismiss;
        bool started;
        int code;
    };
    const Case cases[] = {
        {"exit 0", "0", false, true, 0},
        {"exit 3", "3", false, true, 3},
        {"dismissed prompt", "0", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("QV_TEST_TAP_EXIT", c.exitCode, 1);
        int started = 0;
        const auto run = TunDriverSystem::linuxSystem("", c.dismiss ? dismissed : passThrough)
                             ->runElevated(tool, {"install", "/a b/VorTAP.inf", "vortap"}, [&] { ++started; });
        EXPECT_EQ(run.started, c.started) << run.reason;
        EXPECT_EQ(run.exitCodeRead, c.started);
        EXPECT_EQ(run.exitCode, c.code);
        EXPECT_EQ(started, 1);  // pkexec itself started in every case
        if (!c.dismiss) {
            EXPECT_EQ(qvTEST::TempFolder::read(folder / "arguments"), "install\n/a b/VorTAP.inf\nvortap\n");
        }
    }
    ::unsetenv("QV_TEST_TAP_EXIT");
}

TEST_F(TunDriverLinuxRun, AnInstallerOthersMayChangeOrAMissingPkexecIsNotLaunched) {
    qvTEST::TempFolder temp;  // below the world-writable temporary folder
    const fs::path planted = temp.write("tapinstall", "#!/bin/sh\nexit 0\n");
    const auto untrusted = TunDriverSystem::linuxSystem("", passThrough)->runElevated(planted, {}, {});
    EXPECT_FALSE(untrusted.started);
    EXPECT_NE(untrusted.reason.find("writable by its group or by others"), std::string::npos) << untrusted.reason;
    const auto missing = TunDriverSystem::linuxSystem("", folder / "no-pkexec")->runElevated(tool, {}, {});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.reason.find("no-pkexec"), std::string::npos) << missing.reason;
}

}  // namespace
