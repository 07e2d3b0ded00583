/*
 * Tests the helper that takes the installer's tapinstall command line. A Helper is built from a
 * device path, a modprobe path and whether it runs as root. It accepts one exact argument list,
 * then opens the device and loads the tun module only when that fails, reporting each outcome by
 * exit code and error text. The in-process cases run a shell script written into a temporary
 * folder that records its arguments and environment. The built program is also run as a child
 * process.
 */
#include "qvTUNHelper.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <sstream>

#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvTUN::Helper;

// The one argument list the helper accepts, three entries long. Each refused list below changes
// the count, the verb or the last word.
const std::vector<std::string> kInstall{"install", "/opt/Quenvar VPN/driver6/win64/VorTAP.inf", "vortap"};

TEST(TunHelper, OnlyTheInstallersCommandLineIsTaken) {
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"install"},
        {"install", "x.inf"},
        {"remove", "x.inf", "vortap"},
        {"install", "x.inf", "tap0901"},
        {"install", "x.inf", "vortap", "extra"},
    };
    qvTEST::TempFolder temp;
    // Neither path exists and root is true, so each kUsage here comes from the argument check. An
    // accepted list would instead fail at loading with kLoadFailed.
    const Helper helper({temp.path() / "no-device", temp.path() / "no-modprobe", true});
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.size());
        std::ostringstream errors;
        EXPECT_EQ(helper.run(arguments, errors), qvTUN::kUsage);
        EXPECT_EQ(errors.str(), "usage: tapinstall install <driver description> vortap\n");
    }
}

// A stand-in modprobe that writes its arguments and environment beside itself and then does
// what the case asks: create the device, or exit with a code.
class TunHelperSteps : public qvTEST::TempFolderTest {
protected:
    // Writes an executable shell script that prints each argument on its own line to the arguments
    // file and dumps its environment to the environment file. It then runs the case's last line.
    // modprobeRan depends on the arguments file appearing only after such a run.
    fs::path modprobe(const std::string& then) const {
        const fs::path file = temp.write("modprobe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (temp.path() / "arguments").string() +
                                                         "\"\nenv > \"" + (temp.path() / "environment").string() + "\"\n" + then + "\n");
        // owner_all sets the execute bit the helper needs to launch the script.
        fs::permissions(file, fs::owner_all);
        return file;
    }
    fs::path device() const { return temp.path() / "tun"; }
    bool modprobeRan() const { return fs::exists(temp.path() / "arguments"); }
};

TEST_F(TunHelperSteps, LoadsTheModuleOnlyWhenTheDeviceIsMissingAndReportsByExitCode) {
    struct Case {
        const char* name;
        bool devicePresent;
        bool root;
        const char* modprobe;  // the stand-in's last line; null: no modprobe at all
        int code;
        bool ran;
        const char* error;
    };
    // The success line creates the device file, so the helper's second open attempt finds it.
    const std::string create = "touch \"" + device().string() + "\"";
    const Case cases[] = {
        {"device already opens", true, false, "exit 1", qvTUN::kInstalled, false, ""},
        {"not root", false, false, create.c_str(), qvTUN::kNotRoot, false, "needs root"},
        {"module loaded", false, true, create.c_str(), qvTUN::kInstalled, true, ""},
        {"modprobe fails", false, true, "exit 1", qvTUN::kLoadFailed, true, "tun: exit code 1"},
        {"modprobe killed", false, true, "kill -9 $$", qvTUN::kLoadFailed, true, "ended by signal 9"},
        {"no modprobe", false, true, nullptr, qvTUN::kLoadFailed, false, "No such file or directory"},
        {"loaded, still no device", false, true, "exit 0", qvTUN::kStillMissing, true, "does not open"},
    };
    // Set in the test's own environment. The check below proves the helper starts modprobe with a
    // fixed PATH and without the caller's variables.
    qvTEST::ScopedEnvironment secret("QV_TEST_TUN_HELPER_SECRET", "from the caller");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no device, no record of a run and no script, so no file left by an
        // earlier case can make it pass.
        fs::remove(device());
        fs::remove(temp.path() / "arguments");
        fs::remove(temp.path() / "modprobe");
        if (c.devicePresent) temp.write("tun", "");
        // For the null case the path names the script just removed, so the launch itself fails
        // with the system's No such file or directory text and nothing runs.
        const fs::path program = c.modprobe != nullptr ? modprobe(c.modprobe) : temp.path() / "modprobe";
        std::ostringstream errors;
        EXPECT_EQ(Helper({device(), program, c.root}).run(kInstall, errors), c.code);
        EXPECT_EQ(modprobeRan(), c.ran);
        // An empty expected error means the helper must write nothing at all.
        if (*c.error == '\0') {
            EXPECT_EQ(errors.str(), "");
        } else {
            EXPECT_NE(errors.str().find(c.error), std::string::npos) << errors.str();
        }
        if (c.ran) {
            // modprobe gets exactly one argument, the module name tun.
            EXPECT_EQ(qvTEST::TempFolder::read(temp.path() / "arguments"), "tun\n");
            const std::string environment = qvTEST::TempFolder::read(temp.path() / "environment");
            EXPECT_NE(environment.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << environment;
            EXPECT_EQ(environment.find("QV_TEST_TUN_HELPER_SECRET"), std::string::npos) << "the caller's environment stays out";
        }
    }
}

// The program itself, as pkexec runs it. Its path comes from the build tree; the installed one
// is the same program (cmake --install).
TEST(TunHelperProgram, RefusesAStrayCommandLineAndSucceedsWhereTheDeviceOpens) {
    const std::string program = (fs::path(qvTEST::binaryDir()) / "bin" / "tapinstall").string();
    std::string output;
    // Runs before QV_REQUIRE_TUN, so the usage refusal is checked whatever that requirement
    // decides for the rest of the test.
    EXPECT_EQ(qvTEST::ChildProcess::run({program, "install", "x.inf"}, &output), qvTUN::kUsage);
    EXPECT_EQ(output, "usage: tapinstall install <driver description> vortap\n");
    QV_REQUIRE_TUN();
    output.clear();
    EXPECT_EQ(qvTEST::ChildProcess::run({program, kInstall[0], kInstall[1], kInstall[2]}, &output), qvTUN::kInstalled)
        << output;
    EXPECT_EQ(output, "");
}

TEST(TunHelperProgram, ItsPlaceIsFixedAtBuildTime) {
    // An absolute path, so starting the helper does not depend on the caller's PATH or working
    // folder.
    EXPECT_TRUE(Helper::installedPath().is_absolute());
    EXPECT_EQ(Helper::installedPath().filename(), "tapinstall");
    EXPECT_EQ(Helper::installedPath().parent_path().filename(), "quenvar");
}

}  // namespace
