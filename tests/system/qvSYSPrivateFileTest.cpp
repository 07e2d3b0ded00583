#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <set>
#include <string>

#include "qvSYSPrivateFile.h"
#include "qvTESTTempFolder.h"

namespace fs = boost::filesystem;
using qvSYS::Durability;
using qvSYS::PrivateFileFailure;
using qvSYS::PrivateFileWrite;

namespace {

mode_t modeOf(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The two kinds of temporary file, each with the durability its user asks for (the service's
// OpenVPN configuration, the saved account list): whether a write reached the disk before the
// rename is not something a test can see, so each kind is one row.
struct WriteCase {
    const char* name;
    Durability durability;
    bool fixedTemporary;
};

class PrivateFileWriteTest : public ::testing::TestWithParam<WriteCase> {
protected:
    PrivateFileWrite how() const {
        return {GetParam().durability, GetParam().fixedTemporary ? (temp.path() / "saved.tmp").string() : std::string()};
    }
    qvTEST::TempFolder temp;
};

}  // namespace

// The content replaces the file whole, owner-only whatever the umask and the old file's mode,
// and no temporary file is left beside it.
TEST_P(PrivateFileWriteTest, ReplacesTheFileWholeAndPrivate) {
    const fs::path file = temp.write("saved", "old content, readable by all");
    ::chmod(file.c_str(), 0644);
    const mode_t previousMask = ::umask(0);
    PrivateFileFailure failure;
    const bool written = qvSYS::writePrivateFileAtomically(file.string(), "new content", how(), failure);
    ::umask(previousMask);
    ASSERT_TRUE(written) << failure.error;
    EXPECT_EQ(temp.read(file), "new content");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"saved"}));

    ASSERT_TRUE(qvSYS::writePrivateFileAtomically(file.string(), std::string(), how(), failure));
    EXPECT_EQ(temp.read(file), "");
}

// Where the write stops, the file keeps its old content and the temporary file is gone.
TEST_P(PrivateFileWriteTest, AFailureLeavesTheOldFileAndNoTemporary) {
    const fs::path folder = temp.path() / "saved";  // a folder with something in it: no rename over it
    fs::create_directory(folder);
    temp.write("saved/kept", "kept");
    PrivateFileFailure failure;
    EXPECT_FALSE(qvSYS::writePrivateFileAtomically(folder.string(), "new content", how(), failure));
    EXPECT_EQ(failure.step, PrivateFileFailure::Step::Rename);
    EXPECT_NE(failure.error, 0);
    EXPECT_FALSE(failure.temporary.empty());
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"saved"}));
    EXPECT_EQ(temp.read(folder / "kept"), "kept");

    const fs::path lost = temp.path() / "no such folder" / "saved";
    PrivateFileWrite elsewhere = how();
    if (!elsewhere.temporary.empty()) elsewhere.temporary = (lost.parent_path() / "saved.tmp").string();
    EXPECT_FALSE(qvSYS::writePrivateFileAtomically(lost.string(), "new content", elsewhere, failure));
    EXPECT_EQ(failure.step, PrivateFileFailure::Step::CreateTemporary);
    EXPECT_EQ(failure.error, ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrivateFileWriteTest,
                         ::testing::Values(WriteCase{"UniqueTemporary", Durability::RenamedOnly, false},
                                           WriteCase{"FixedTemporary", Durability::FlushedToDisk, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever waits at the fixed temporary name (a stale file, a link planted towards another file)
// is replaced, never followed.
TEST(PrivateFile, AFixedTemporaryNameIsMadeAnewNeverFollowed) {
    qvTEST::TempFolder temp;
    const fs::path victim = temp.write("victim", "untouched");
    const fs::path file = temp.path() / "saved";
    const fs::path temporary = temp.path() / "saved.tmp";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a stale file");
        if (link) {
            fs::create_symlink(victim, temporary);
        } else {
            temp.write("saved.tmp", "half a write");
        }
        PrivateFileFailure failure;
        ASSERT_TRUE(qvSYS::writePrivateFileAtomically(file.string(), "content", {Durability::RenamedOnly, temporary.string()},
                                                      failure));
        EXPECT_EQ(temp.read(file), "content");
        EXPECT_EQ(temp.read(victim), "untouched");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
}
