// The service folder's sharing: the folder and "cipher.ovpn" for the service group, the file
// made anew at every start, and nothing done through a link.
#include "qvDMNServiceFolderAccess.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <functional>

#include "qvTESTEnvironment.h"
#include "qvTESTSockets.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvDMN::ServiceFolderAccess;

// Uses lstat, so a link's own type, owner, mode and link count are read, never its target's.
struct stat statusOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

class ServiceFolderAccessTest : public qvTEST::TempFolderTest {
protected:
    // The folder starts private to its owner (0700), so the 0710 expected after prepare shows that
    // prepare changed it.
    void SetUp() override {
        QV_REQUIRE_ROOT();  // giving a file to another group
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
    }
    // The folder lies in the test's own temporary folder, so each test starts without a cipher
    // file.
    fs::path folder() const { return temp.path() / "QuenvarService"; }
    fs::path cipher() const { return folder() / "cipher.ovpn"; }
};

TEST_F(ServiceFolderAccessTest, FolderAndEmptiedFileGoToTheGroup) {
    const group* daemonGroup = ::getgrnam("daemon");
    ASSERT_NE(daemonGroup, nullptr) << "Debian's group \"daemon\"";
    // A leftover file with text and mode 0644: prepare must empty it and make it 0660.
    temp.write("QuenvarService/cipher.ovpn", "cipher FROM-THE-LAST-RUN\n");
    ::chmod(cipher().c_str(), 0644);
    ASSERT_TRUE(ServiceFolderAccess::prepare(folder(), daemonGroup->gr_gid));
    // Masking with 07777 keeps the permission and special bits and drops the type bits, so a
    // folder whose st_mode is 040710 compares as 0710.
    EXPECT_EQ(statusOf(folder()).st_mode & 07777, 0710u);
    EXPECT_EQ(statusOf(folder()).st_gid, daemonGroup->gr_gid);
    EXPECT_EQ(statusOf(cipher()).st_mode & 07777, 0660u);
    EXPECT_EQ(statusOf(cipher()).st_gid, daemonGroup->gr_gid);
    EXPECT_EQ(statusOf(cipher()).st_uid, ::geteuid());
    EXPECT_EQ(statusOf(cipher()).st_size, 0);
}

TEST_F(ServiceFolderAccessTest, AMissingGroupLeavesTheFileToTheServiceAlone) {
    qvTEST::LogCapture log;
    // An unknown group name still lets prepare succeed; the file keeps the group it was made with,
    // expected here to be 0 since the test runs as root.
    ASSERT_TRUE(ServiceFolderAccess::prepare(folder(), ServiceFolderAccess::group("no-such-group-qv")));
    EXPECT_EQ(statusOf(cipher()).st_gid, 0u);
    EXPECT_EQ(statusOf(cipher()).st_mode & 07777, 0660u);
    EXPECT_TRUE(log.contains("WARN", "daemon", "The service group \"no-such-group-qv\" does not exist"));
}

// Whatever has the file's name at a start is replaced by a fresh file, never followed or opened:
// what it names keeps its text and mode, and the service's file is new, empty and the group's.
TEST_F(ServiceFolderAccessTest, AnOddEntryIsReplacedNeverFollowed) {
    const group* daemonGroup = ::getgrnam("daemon");
    ASSERT_NE(daemonGroup, nullptr) << "Debian's group \"daemon\"";
    const fs::path target = temp.write("elsewhere/secret", "keep me\n");
    ::chmod(target.c_str(), 0640);
    // Each case plants one kind of entry at the file's name, paired with the words its warning
    // must carry.
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* warning;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(target, cipher()); }, "is a link"},
        {"hard link", [&] { fs::create_hard_link(target, cipher()); }, "has 2 links"},
        {"link to a folder", [&] { fs::create_directory_symlink(temp.path() / "elsewhere", cipher()); }, "is a link"},
        {"an empty folder", [&] { fs::create_directory(cipher()); }, "is not a plain file"},
        {"a FIFO", [&] { ::mkfifo(cipher().c_str(), 0660); }, "is not a plain file"},
        {"another user's file",
         [&] {
             // The file is given to uid kNobody, whom the warning names as 65534.
             temp.write("QuenvarService/cipher.ovpn", "cipher none\n");
             ::chown(cipher().c_str(), qvTEST::kNobody, daemonGroup->gr_gid);
         },
         "is owned by uid 65534"},
        {"a file others may write",
         [&] {
             temp.write("QuenvarService/cipher.ovpn", "cipher none\n");
             ::chmod(cipher().c_str(), 0666);
         },
         "has mode 0666"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        qvTEST::LogCapture log;
        // prepare is expected to succeed in every case, since the odd entry is replaced rather
        // than refused.
        EXPECT_TRUE(ServiceFolderAccess::prepare(folder(), daemonGroup->gr_gid));
        // The target keeping its text and its 0640 mode shows that prepare neither wrote nor
        // changed anything through the planted entry.
        EXPECT_EQ(qvTEST::TempFolder::read(target), "keep me\n");
        EXPECT_EQ(statusOf(target).st_mode & 07777, 0640u);
        // For the hard link, the count falls from 2 back to 1, so the name was unlinked rather
        // than the shared file truncated.
        EXPECT_EQ(statusOf(target).st_nlink, 1u);
        const struct stat made = statusOf(cipher());
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_nlink, 1u);
        EXPECT_EQ(made.st_size, 0);
        EXPECT_EQ(made.st_uid, ::geteuid());
        EXPECT_EQ(made.st_gid, daemonGroup->gr_gid);
        EXPECT_EQ(made.st_mode & 07777, 0660u);
        EXPECT_TRUE(log.contains("WARN", "daemon", "\"" + cipher().string() + "\" " + c.warning +
                                                       "; replaced by a fresh one"));
        // Clearing the fresh file leaves the name free for the next case's plant.
        fs::remove(cipher());
    }
    // What cannot be removed is reported, and the start goes on without the file.
    temp.write("QuenvarService/cipher.ovpn/inside", "");
    qvTEST::LogCapture log;
    // A folder with a file inside cannot be removed as an entry, so prepare returns false and logs
    // an error.
    EXPECT_FALSE(ServiceFolderAccess::prepare(folder(), daemonGroup->gr_gid));
    EXPECT_TRUE(log.contains("ERROR", "daemon", "Cannot remove the cipher settings file"));
    // remove_all clears the folder and its file so the last check starts from a clean temporary
    // folder.
    fs::remove_all(cipher());
    // A service folder that does not exist also makes prepare return false, here with group 0.
    EXPECT_FALSE(ServiceFolderAccess::prepare(temp.path() / "missing", 0));
}

}  // namespace
