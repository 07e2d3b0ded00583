/*
 * Tests the single-instance lock file. A LockFile object in this process or in another one holds a
 * non-blocking lock on a file in a fresh temporary folder, and later objects on the same path
 * report lockFailed until every holder is gone. Each test checks the outcome, the failure text,
 * the file on disk and the filesystem log lines that LogCapture collects. The cross-process case
 * starts this same test binary again through SecondProcess to run the disabled holder test, which
 * reports over a pipe once it has the lock.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <thread>

#include "qvCORConstants.h"
#include "qvFSLockFile.h"
#include "qvFSSecondProcess.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvFS::LockFile;

class LockFileTest : public qvTEST::TempFolderTest {
protected:
    qvTEST::LogCapture log;
    // Built anew from temp on each call, so every LockFile in one test names the same file inside
    // that test's own folder.
    std::string lockPath() const { return (temp.path() / qvCOR::kLockFileName).string(); }
};

TEST_F(LockFileTest, ASecondObjectInTheSameProcessIsRefused) {
    {
        LockFile first(lockPath());
        EXPECT_FALSE(first.lockFailed());
        EXPECT_EQ("", first.failureText());
        EXPECT_TRUE(log.contains("DEBUG", "filesystem", "File opened"));
        EXPECT_TRUE(log.contains("DEBUG", "filesystem", "Acquired lock"));
        LockFile copy = first;  // copies share the lock
        EXPECT_FALSE(copy.lockFailed());

        // The first object is still alive in this block, so this attempt must be refused even
        // though it comes from the same process.
        LockFile second(lockPath());
        EXPECT_TRUE(second.lockFailed());
        EXPECT_EQ("The Quenvar application is already running.", second.failureText());
        // The refusal is logged with EWOULDBLOCK, the errno of a lock request that would have to
        // wait, so the lock is tried without blocking.
        EXPECT_TRUE(log.contains("ERROR", "filesystem", "lock error code: " + std::to_string(EWOULDBLOCK)));
    }
    EXPECT_FALSE(LockFile(lockPath()).lockFailed());  // released with the last copy
    EXPECT_TRUE(fs::exists(lockPath()));              // the file stays
}

TEST_F(LockFileTest, CreatedReadableByItsGroupWritableByItsOwner) {
    // Under a umask of 077 the group-read bit would be cleared from any mode given to open, so
    // expecting 0640 shows the mode is set regardless of the umask. The old umask is restored
    // before any assertion can end the test.
    const mode_t old = ::umask(077);
    LockFile lock(lockPath());
    ::umask(old);
    ASSERT_FALSE(lock.lockFailed());
    struct stat info;
    ASSERT_EQ(0, ::lstat(lockPath().c_str(), &info));
    // Only the permission bits are compared here; the file type is checked on its own below.
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(LockFileTest, ALeftoverFileIsReusedAsItIs) {
    temp.write(qvCOR::kLockFileName, "left from an earlier run");
    LockFile lock(lockPath());
    EXPECT_FALSE(lock.lockFailed());
    // The earlier content must survive, so opening neither truncates nor rewrites an existing
    // file.
    EXPECT_EQ("left from an earlier run", qvTEST::TempFolder::read(lockPath()));
}

TEST_F(LockFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    const fs::path target = temp.path() / "elsewhere";
    // The link points at a path that does not exist yet, so following it would create the target.
    fs::create_symlink(target, lockPath());
    LockFile lock(lockPath());
    EXPECT_TRUE(lock.lockFailed());
    // A failure that is not a lock conflict leaves the failure text empty; only the busy case gets
    // the message for the user.
    EXPECT_EQ("", lock.failureText());
    // ELOOP is what open reports for a final symbolic link when following it is refused.
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error in creating file error code: " + std::to_string(ELOOP)));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(LockFileTest, AMissingFolderCountsAsRefused) {
    LockFile lock((temp.path() / "missing" / qvCOR::kLockFileName).string());
    EXPECT_TRUE(lock.lockFailed());
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error in creating file error code: " + std::to_string(ENOENT)));
}

TEST_F(LockFileTest, AnotherProcessHoldsTheLockUntilItIsKilled) {
    qvFSTest::SecondProcess holder("LockFileHolder.DISABLED_HoldsTheLock", {{"QV_TEST_LOCK_PATH", lockPath()}});
    ASSERT_TRUE(holder.started());
    // Waiting for the holder's report makes sure the lock is taken before this process tries it.
    ASSERT_EQ("locked", holder.readLine());

    EXPECT_TRUE(LockFile(lockPath()).lockFailed());
    // Others may still open the file for reading.
    const int reader = ::open(lockPath().c_str(), O_RDONLY);
    EXPECT_GE(reader, 0);
    if (reader >= 0) ::close(reader);

    holder.kill();  // the kernel drops the lock of a process that ends, however it ends
    EXPECT_FALSE(LockFile(lockPath()).lockFailed());
}

// The second process of the test above.
TEST(LockFileHolder, DISABLED_HoldsTheLock) {
    // Set by the parent through SecondProcess's environment; it is null when this test is run by
    // hand.
    const char* path = std::getenv("QV_TEST_LOCK_PATH");
    ASSERT_NE(nullptr, path);
    LockFile lock(path);
    qvFSTest::reportToParent(lock.lockFailed() ? "refused" : "locked");
    // Holds the lock far longer than the parent needs; the parent ends it by killing the process.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

}  // namespace
