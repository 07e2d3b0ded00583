// The client's lock file the service makes: folder and file with their owner and modes, a file
// that is there already kept, nothing made through a link, and who can open the file (and so
// hold the lock): the service group, nobody outside it.
#include "qvDMNClientLockFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "qvDMNServiceFolderAccess.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvDMN::ClientLockFile;

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

class ClientLockFileTest : public qvTEST::TempFolderTest {
protected:
    fs::path folder() const { return temp.path() / "Quenvar VPN"; }
    fs::path file() const { return folder() / "Quenvar.lock"; }
};

TEST_F(ClientLockFileTest, MakesTheFolderAndAnEmptyFileForTheGroup) {
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(ClientLockFile::prepare(temp.path(), ::getegid()));
    ::umask(previous);
    EXPECT_EQ(0755u, statusOf(folder()).st_mode & 07777);
    EXPECT_TRUE(S_ISREG(statusOf(file()).st_mode));
    EXPECT_EQ(0640u, statusOf(file()).st_mode & 07777);
    EXPECT_EQ(::geteuid(), statusOf(file()).st_uid);
    EXPECT_EQ(::getegid(), statusOf(file()).st_gid);
    EXPECT_EQ(0u, fs::file_size(file()));
}

TEST_F(ClientLockFileTest, KeepsAnExistingFileAndMendsItsMode) {
    temp.write("Quenvar VPN/Quenvar.lock", "x");
    ::chmod(file().c_str(), 0644);
    EXPECT_TRUE(ClientLockFile::prepare(temp.path(), ::getegid()));
    EXPECT_EQ(0640u, statusOf(file()).st_mode & 07777);
    EXPECT_EQ("x", qvTEST::TempFolder::read(file()));
}

TEST_F(ClientLockFileTest, NothingIsMadeOrSharedThroughALink) {
    const fs::path kept = temp.write("elsewhere/keep", "");
    ::chmod(kept.c_str(), 0600);
    fs::create_directories(folder());
    fs::create_symlink(temp.path() / "elsewhere" / "target", file());
    EXPECT_FALSE(ClientLockFile::prepare(temp.path(), ::getegid()));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "target"));

    fs::remove(file());
    fs::create_hard_link(kept, file());
    EXPECT_FALSE(ClientLockFile::prepare(temp.path(), ::getegid()));
    EXPECT_EQ(0600u, statusOf(kept).st_mode & 07777) << "a hard link's file is not shared";

    fs::remove(file());
    fs::remove(folder());
    fs::create_directory_symlink(temp.path() / "elsewhere", folder());
    EXPECT_FALSE(ClientLockFile::prepare(temp.path(), ::getegid()));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "Quenvar.lock"));
}

// A lock needs only a descriptor open for reading: a user who could open the file could hold
// the lock and keep every user's client from starting. A member of the service group opens
// and locks it; a user outside the group cannot open it.
TEST_F(ClientLockFileTest, OnlyRootAndTheServiceGroupCanOpenTheFile) {
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    const qvTEST::ReachableFolder machine;  // stands for the machine-wide /var/lib
    if (!machine.made()) GTEST_SKIP() << machine.why();
    ASSERT_TRUE(ClientLockFile::prepare(machine.path(), qvDMN::ServiceFolderAccess::group(member.group())));
    const fs::path lockFile = machine.path() / "Quenvar VPN" / "Quenvar.lock";
    const std::vector<std::string> lock = {"flock", "--nonblock", lockFile.string(), "true"};
    std::string output;
    EXPECT_EQ(0, qvTEST::ChildProcess::run(member.command(lock), &output)) << output;
    const std::vector<std::string> outsider = qvTEST::asUser("nobody", lock);
    ASSERT_FALSE(outsider.empty()) << "the system's user \"nobody\"";
    EXPECT_NE(0, qvTEST::ChildProcess::run(outsider, &output)) << "a user outside the group opened the lock file";
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
}

}  // namespace
