// performUpdate: the runner launches an installer as root only from root's update folder, with
// nothing on the way that anyone else could change; what the client hears in each case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <functional>
#include <thread>

#include "qvTESTEnvironment.h"
#include "qvVPNInstallerCheck.h"
#include "qvVPNServiceTestSupport.h"

namespace qvVPNTest {
namespace {

namespace fs = boost::filesystem;

constexpr char kUpdateFailed[] = "updateError:Update process Failed. Unable to start installer binary.";

// Why a folder cannot hold a trusted installer (empty when it can): every folder from it up to
// "/" must be root's and writable by nobody else.
std::string untrustedAncestor(const fs::path& folder) {
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat status {};
        if (::lstat(p.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return "\"" + p.string() + "\" is not root's alone";
        if (p == p.root_path()) break;
    }
    return {};
}

// Where the tests keep their update folder: the first of root's own system folders that only
// root can change, wherever the build folder lies (a clone under /tmp has no such folder above
// it). Empty, with the reason, when there is none.
fs::path trustedBase(std::string& why) {
    for (const char* candidate : {"/run", "/var/lib", "/root"}) {
        const std::string reason = untrustedAncestor(candidate);
        if (reason.empty()) return candidate;
        why += (why.empty() ? "" : "; ") + reason;
    }
    why = "no folder that only root can change holds the test installers: " + why;
    return {};
}

class Update : public RunnerTest {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        const fs::path base = trustedBase(why);
        QV_SKIP_IF_MISSING(why);
        folder_ = base / ("qv-vpn-updates-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "sub");
        ::chmod(folder_.c_str(), 0755);
        ::chmod((folder_ / "sub").c_str(), 0755);
        ::setenv("QV_UPDATE_FOLDER", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QV_UPDATE_FOLDER");
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    // An installer that writes its argument and its working folder to "<folder>/ran".
    fs::path installer(const fs::path& where, mode_t mode = 0755) {
        fs::create_directories(where.parent_path());
        std::ofstream(where.string()) << "#!/bin/sh\necho \"$1\" > " << (folder_ / "ran").string() << "\npwd >> "
                                      << (folder_ / "ran").string() << "\n";
        ::chmod(where.c_str(), mode);
        return where;
    }
    bool ran(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (qvTEST::TempFolder::read(folder_ / "ran").find('\n') != std::string::npos &&
                qvTEST::TempFolder::read(folder_ / "ran").find("/sub\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path folder_;
};

TEST_F(Update, AnInstallerInRootsUpdateFolderIsLaunchedFromItsFolder) {
    const fs::path program = installer(folder_ / "sub" / "install.sh");
    const fs::path argument = temp.write("update params.txt", "x");
    service->performUpdate(program, argument);
    EXPECT_EQ(recorder->events(), Lines{"updateStarted"});
    ASSERT_TRUE(ran());
    // One argument, whatever it holds; run in the installer's folder.
    EXPECT_EQ(qvTEST::TempFolder::read(folder_ / "ran"), argument.string() + "\n" + (folder_ / "sub").string() + "\n");
    EXPECT_TRUE(log.contains("DEBUG", "vpn", "VPNService: Requesting Perform Update..."));
}

TEST_F(Update, AnInstallerFolderThatDoesNotExistIsLoggedAndNotAnswered) {
    service->performUpdate(folder_ / "missing" / "install.sh", "/tmp/x");
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_TRUE(log.contains("ERROR", "vpn", "Installer binary dir does not exist: " + (folder_ / "missing").string()));
}

// Installers the service must not run as root: each is refused with the update error, and
// does not run.
TEST_F(Update, InstallersAnyoneElseCouldChangeAreRefused) {
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"outside the update folder", [&] { return installer(temp.path() / "install.sh"); }, "is not below the update folder"},
        {"a link out of the update folder",
         [&] {
             const fs::path target = installer(temp.path() / "elsewhere.sh");
             fs::create_symlink(target, folder_ / "sub" / "link.sh");
             return folder_ / "sub" / "link.sh";
         },
         "is not below the update folder"},
        {"a path that climbs out",
         [&] {
             fs::path climbing = folder_ / "sub";
             for (int i = 0; i < 40; ++i) climbing /= "..";  // ".." of "/" is "/"
             return climbing / "bin" / "sh";
         },
         "is not below the update folder"},
        {"the installer writable by its group", [&] { return installer(folder_ / "sub" / "group.sh", 0775); },
         "is writable by its group or by others"},
        {"the installer writable by others", [&] { return installer(folder_ / "sub" / "others.sh", 0757); },
         "is writable by its group or by others"},
        {"a folder on the way writable by others",
         [&] {
             const fs::path program = installer(folder_ / "open" / "install.sh");
             ::chmod((folder_ / "open").c_str(), 0777);
             return program;
         },
         "is writable by its group or by others"},
        {"the installer not root's",
         [&] {
             const fs::path program = installer(folder_ / "sub" / "nobody.sh");
             if (::chown(program.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
             return program;
         },
         "is not owned by root"},
        {"a relative path", [&] { return fs::path("..") / "install.sh"; }, "the installer path is not absolute"},
        {"a folder, not a file", [&] { return folder_ / "sub"; }, "is not a regular file"},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ / "ran");
        const fs::path program = c.make();
        service->performUpdate(program, "/tmp/params");
        ++expected;
        ASSERT_EQ(recorder->events().size(), expected);
        EXPECT_EQ(recorder->events().back(), kUpdateFailed);
        EXPECT_TRUE(log.contains("ERROR", "vpn", c.reason)) << logText(log);
        EXPECT_FALSE(ran(std::chrono::milliseconds(50)));
        log.clear();
    }
}

TEST_F(Update, AnInstallerThatCannotStartRaisesTheUpdateError) {
    const fs::path program = installer(folder_ / "sub" / "not-executable.sh", 0644);
    service->performUpdate(program, "/tmp/params");
    EXPECT_EQ(recorder->events(), Lines{kUpdateFailed});
    EXPECT_TRUE(log.contains("ERROR", "vpn", "Unable to run Installer binary: \"" + program.string() + "\""));
}

TEST(InstallerCheck, TheUpdateFolderMustBeAnAbsolutePath) {
    fs::path resolved;
    EXPECT_EQ(qvVPN::installerRefusal("/usr/bin/true", "", resolved), "the update folder is not an absolute path");
    EXPECT_EQ(qvVPN::installerRefusal("/usr/bin/true", "relative", resolved), "the update folder is not an absolute path");
    // The folder itself is not an installer below it.
    EXPECT_NE(qvVPN::installerRefusal("/usr/bin", "/usr/bin", resolved), "");
}

}  // namespace
}  // namespace qvVPNTest
