// The service folder's sharing: the folder and "cipher.ovpn" for the service group, the file
// emptied at every start, and nothing done through a link.
#include "qvDMNServiceFolderAccess.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvDMN::ServiceFolderAccess;

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

class ServiceFolderAccessTest : public qvTEST::TempFolderTest {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();  // giving a file to another group
        fs::create_directories(folder());
        ::chmod(folder().c_str(), 0700);
    }
    fs::path folder() const { return temp.path() / "QuenvarService"; }
    fs::path cipher() const { return folder() / "cipher.ovpn"; }
};

TEST_F(ServiceFolderAccessTest, FolderAndEmptiedFileGoToTheGroup) {
    const group* daemonGroup = ::getgrnam("daemon");
    ASSERT_NE(daemonGroup, nullptr) << "Debian's group \"daemon\"";
    temp.write("QuenvarService/cipher.ovpn", "cipher FROM-THE-LAST-RUN\n");
    ::chmod(cipher().c_str(), 0644);
    ASSERT_TRUE(ServiceFolderAccess::prepare(folder(), daemonGroup->gr_gid));
    EXPECT_EQ(statusOf(folder()).st_mode & 07777, 0710u);
    EXPECT_EQ(statusOf(folder()).st_gid, daemonGroup->gr_gid);
    EXPECT_EQ(statusOf(cipher()).st_mode & 07777, 0660u);
    EXPECT_EQ(statusOf(cipher()).st_gid, daemonGroup->gr_gid);
    EXPECT_EQ(statusOf(cipher()).st_uid, ::geteuid());
    EXPECT_EQ(statusOf(cipher()).st_size, 0);
}

TEST_F(ServiceFolderAccessTest, AMissingGroupLeavesTheFileToTheServiceAlone) {
    qvTEST::LogCapture log;
    ASSERT_TRUE(ServiceFolderAccess::prepare(folder(), ServiceFolderAccess::group("no-such-group-qv")));
    EXPECT_EQ(statusOf(cipher()).st_gid, 0u);
    EXPECT_EQ(statusOf(cipher()).st_mode & 07777, 0660u);
    EXPECT_TRUE(log.contains("WARN", "daemon", "The service group \"no-such-group-qv\" does not exist"));
}

TEST_F(ServiceFolderAccessTest, LinksAreNeverFollowed) {
    const fs::path target = temp.write("elsewhere/secret", "keep me\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(target, cipher()); }},
        {"hard link", [&] { fs::create_hard_link(target, cipher()); }},
        {"link to a folder", [&] { fs::create_directory_symlink(temp.path() / "elsewhere", cipher()); }},
    };
    for (const Case& c : cases) {
        fs::remove(cipher());
        c.plant();
        qvTEST::LogCapture log;
        EXPECT_FALSE(ServiceFolderAccess::prepare(folder(), ServiceFolderAccess::group("daemon"))) << c.name;
        EXPECT_EQ(qvTEST::TempFolder::read(target), "keep me\n") << c.name;
        EXPECT_NE(statusOf(target).st_mode & 07777, 0660u) << c.name;
        EXPECT_FALSE(log.messages("daemon", "ERROR").empty()) << c.name;
    }
    fs::remove(cipher());
    EXPECT_FALSE(ServiceFolderAccess::prepare(temp.path() / "missing", 0));
}

}  // namespace
