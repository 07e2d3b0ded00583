// The client's lock file the service makes: folder and file with their modes, a file that is
// there already kept, and nothing made through a link.
#include "qvDMNClientLockFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvDMN::ClientLockFile;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode;
}

class ClientLockFileTest : public qvTEST::TempFolderTest {
protected:
    fs::path folder() const { return temp.path() / "Quenvar VPN"; }
    fs::path file() const { return folder() / "Quenvar.lock"; }
};

TEST_F(ClientLockFileTest, MakesTheFolderAndAnEmptyFileReadableByAll) {
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(ClientLockFile::prepare(temp.path()));
    ::umask(previous);
    EXPECT_EQ(0755u, modeOf(folder()) & 07777);
    EXPECT_TRUE(S_ISREG(modeOf(file())));
    EXPECT_EQ(0644u, modeOf(file()) & 07777);
    EXPECT_EQ(0u, fs::file_size(file()));
}

TEST_F(ClientLockFileTest, KeepsAnExistingFileAndMendsItsMode) {
    temp.write("Quenvar VPN/Quenvar.lock", "x");
    ::chmod(file().c_str(), 0600);
    EXPECT_TRUE(ClientLockFile::prepare(temp.path()));
    EXPECT_EQ(0644u, modeOf(file()) & 07777);
    EXPECT_EQ("x", qvTEST::TempFolder::read(file()));
}

TEST_F(ClientLockFileTest, NothingIsMadeThroughALink) {
    temp.write("elsewhere/keep", "");
    fs::create_directories(folder());
    fs::create_symlink(temp.path() / "elsewhere" / "target", file());
    EXPECT_FALSE(ClientLockFile::prepare(temp.path()));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "target"));

    fs::remove(file());
    fs::remove(folder());
    fs::create_directory_symlink(temp.path() / "elsewhere", folder());
    EXPECT_FALSE(ClientLockFile::prepare(temp.path()));
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "Quenvar.lock"));
}

}  // namespace
