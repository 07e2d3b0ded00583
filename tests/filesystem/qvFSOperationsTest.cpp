/*
 * Tests the static helpers of qvFS::Operations against real files in a per-test temporary folder.
 * Reserve files are created with a given size and fill byte, both directly and on a pool thread.
 * SHA-1 digests are compared with the output of the sha1sum tool, and recursive deletion must not
 * reach through symbolic links. The read-only state is tied to the owner-write bit. Failures are
 * checked both through return values and through the filesystem log lines that LogCapture
 * collects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvFSOperations.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;
using qvFS::Operations;

class FileOperations : public qvTEST::TempFolderTest {
protected:
    qvTEST::LogCapture log;

    static std::string content(const fs::path& file) { return qvTEST::TempFolder::read(file); }
    // Uses lstat, so a link's own mode is read rather than its target's; a missing path gives 0,
    // which fails any comparison with an expected mode.
    static unsigned mode(const fs::path& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

TEST_F(FileOperations, ReserveFileHasExactlyTheSizeAndFill) {
    const struct {
        uint32_t size;
        uint8_t fill;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {4097, 0}, {5, 0x7f}, {16777217, 0xab}};
    for (const auto& c : cases) {
        const fs::path file = temp.path() / ("reserve-" + std::to_string(c.size) + "-" + std::to_string(c.fill));
        // Streaming c.size prints the failing size, which tells the cases apart.
        ASSERT_TRUE(Operations::createReserveFile(file, c.size, c.fill)) << c.size;
        const std::string bytes = content(file);
        ASSERT_EQ(c.size, bytes.size());
        // find_first_not_of gives npos only when every byte equals the fill byte; an empty file
        // also gives npos, and its size has already been checked.
        EXPECT_EQ(std::string::npos, bytes.find_first_not_of(static_cast<char>(c.fill))) << c.size;
    }
    // The fill is printed as a number, so the case {5, 0x7f} writes to reserve-5-127, and its log
    // line names that path and 5 bytes.
    EXPECT_TRUE(log.contains("DEBUG", "filesystem", "Creating a reserve file at \"" + (temp.path() / "reserve-5-127").string() +
                                                         "\" of size 5 bytes"));
}

TEST_F(FileOperations, ExistingLargeEnoughFileIsLeftUntouched) {
    // A 10-byte file is longer than the 5 bytes asked for and a 5-byte file is exactly that long.
    // Both must keep their content and their modification time.
    for (const std::string old : {"0123456789", "01234"}) {
        const fs::path file = temp.write("kept-" + std::to_string(old.size()), old);
        // Setting the time back 3600 seconds makes any write during the call show up as a changed
        // time.
        const std::time_t past = fs::last_write_time(file) - 3600;
        fs::last_write_time(file, past);
        EXPECT_TRUE(Operations::createReserveFile(file, 5, 0x55));
        EXPECT_EQ(old, content(file));
        EXPECT_EQ(past, fs::last_write_time(file));
    }
    // A shorter one is replaced by exactly `size` fill bytes.
    const fs::path shorter = temp.write("short", "abc");
    // The 3-byte file is shorter than the 6 asked for, so the old "abc" is dropped rather than
    // padded.
    EXPECT_TRUE(Operations::createReserveFile(shorter, 6, 'x'));
    EXPECT_EQ("xxxxxx", content(shorter));
}

TEST_F(FileOperations, ReserveFileCreatesMissingParents) {
    const fs::path file = temp.path() / "a" / "b" / "c" / "cipher.ovpn";
    // None of a, b or c exists beforehand; all are created, and the file holds three zero bytes.
    EXPECT_TRUE(Operations::createReserveFile(file, 3, 0));
    EXPECT_EQ(std::string(3, '\0'), content(file));
}

TEST_F(FileOperations, ReserveFileFailuresAreLoggedAndReported) {
    const fs::path plainFile = temp.write("plain", "x");
    // A parent component is a regular file, so creating the missing folders fails at
    // plainFile/sub, and the log names that path.
    EXPECT_FALSE(Operations::createReserveFile(plainFile / "sub" / "file", 3, 0));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error trying to create \"" + (plainFile / "sub").string() + "\": "));

    fs::create_directories(temp.path() / "folder");
    // A folder stands at the path, so the step that reads the size fails and the call returns
    // false.
    EXPECT_FALSE(Operations::createReserveFile(temp.path() / "folder", 3, 0));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error getting file \"" + (temp.path() / "folder").string() + "\" size: "));

    // A dangling link into a missing folder: nothing exists there, and it cannot be opened.
    const fs::path dangling = temp.path() / "dangling";
    fs::create_symlink(temp.path() / "missing" / "target", dangling);
    EXPECT_FALSE(Operations::createReserveFile(dangling, 3, 0));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error creating file \"" + dangling.string() + "\". (OPEN)"));
}

TEST_F(FileOperations, ZeroFilledReserveAbove2GiBIsMadeSparse) {
    // The seek offset is 64-bit: every 32-bit size can be reserved, without writing it.
    const fs::path file = temp.path() / "big";
    // 0x80000001 is 2^31 + 1 bytes, one past the largest value a signed 32-bit offset holds.
    const uint32_t size = 0x80000001u;
    ASSERT_TRUE(Operations::createReserveFile(file, size, 0));
    EXPECT_EQ(size, fs::file_size(file));
    struct stat info;
    ASSERT_EQ(0, ::stat(file.c_str(), &info));
    // st_blocks counts 512-byte units, so less than 1 MiB allocated for a file of over 2 GiB means
    // the zeros were never written out.
    EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, uint64_t(1) << 20);
}

TEST_F(FileOperations, ReserveFileInTheBackgroundCallsTheSlotOnAPoolThread) {
    const fs::path file = temp.path() / "updater" / "data.bin";
    std::promise<std::thread::id> done;
    // The slot records the thread it ran on. The promise lets the test wait up to 20 seconds for
    // the pool thread instead of polling.
    Operations::createReserveFileAsync(file, 184549376u, [&done](std::weak_ptr<qvCOR::AsyncTask>) {
        done.set_value(std::this_thread::get_id());
    });
    auto finished = done.get_future();
    ASSERT_EQ(std::future_status::ready, finished.wait_for(std::chrono::seconds(20)));
    // A different id shows that the slot did not run inline on the calling thread.
    EXPECT_NE(std::this_thread::get_id(), finished.get());
    // The size is read after the slot has run, so the file is complete by the time the slot is
    // called.
    EXPECT_EQ(184549376u, fs::file_size(file));
}

// Runs sha1sum on the file and keeps the first 40 characters of its output line, the hex digest.
// The result is uppercased to match Operations::sha1, and it stays empty when popen or the read
// fails.
std::string sha1sum(const fs::path& file) {
    std::string output;
    if (FILE* pipe = ::popen(("sha1sum '" + file.string() + "'").c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof(line), pipe) != nullptr) output.assign(line, 40);
        ::pclose(pipe);
    }
    for (char& c : output) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return output;
}

TEST_F(FileOperations, DigestMatchesSha1sum) {
    // The fixed seed 7 makes every run hash the same bytes. The sizes are 0, 1, 1 MiB, and 2.5 MiB
    // plus 17 bytes, so the last one does not end on a power-of-two boundary.
    std::mt19937 random(7);
    for (const size_t size : {size_t(0), size_t(1), size_t(1) << 20, (size_t(5) << 19) + 17}) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        const fs::path file = temp.write("digest-" + std::to_string(size), bytes);
        const std::string expected = sha1sum(file);
        // Guards against a missing sha1sum tool, which would otherwise make the comparison below
        // meaningless.
        ASSERT_EQ(40u, expected.size());
        EXPECT_EQ(expected, Operations::sha1(file)) << size;
    }
    // The expected digest of a zero-length file, in uppercase hex.
    EXPECT_EQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", Operations::sha1(temp.write("empty", "")));
}

TEST_F(FileOperations, DigestFailuresGiveAnEmptyText) {
    const fs::path missing = temp.path() / "missing";
    // A missing path gives an empty text and an "exists" error. A folder gets past that check and
    // fails at the size step instead.
    EXPECT_EQ("", Operations::sha1(missing));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "File \"" + missing.string() + "\" does not exist."));
    EXPECT_EQ("", Operations::sha1(temp.path()));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "Error getting file size for \"" + temp.path().string() + "\": "));
}

TEST_F(FileOperations, RecursiveDeleteRemovesReadOnlyEntriesButNothingBehindALink) {
    // Runs once without force and once with it. Each pass rebuilds the tree, because the delete
    // removes it, and the end of the loop removes outside.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "force" : "no force");
        const fs::path outside = temp.path() / "outside";
        const fs::path keptFile = temp.write("outside/kept.txt", "keep me");
        // kept.txt is made read-only, so a permission change made through a link would show as a
        // changed mode.
        fs::permissions(keptFile, fs::owner_read | fs::group_read | fs::others_read);
        const fs::path tree = temp.path() / "tree";
        fs::permissions(temp.write("tree/a.txt", "a"), fs::owner_read);
        temp.write("tree/sub/b.txt", "b");
        temp.write("tree/sub/deeper/c.txt", "c");
        // deeper loses its write bit, so for a user other than root, c.txt can be unlinked only
        // after the delete gives deeper write permission again.
        fs::permissions(tree / "sub" / "deeper", fs::owner_read | fs::owner_exe);
        // Links to a folder, to a file and to nothing are placed in the tree; each must go as a
        // link, and its target must stay untouched.
        fs::create_directory_symlink(outside, tree / "sub" / "link-to-folder");
        fs::create_symlink(keptFile, tree / "link-to-file");
        fs::create_symlink(temp.path() / "nowhere", tree / "dangling");

        EXPECT_TRUE(Operations::deleteAllRecursive(tree, force));
        // symlink_status is used because a leftover dangling link at the tree's path would still
        // count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
        EXPECT_EQ("keep me", content(keptFile));
        EXPECT_EQ(0444u, mode(keptFile));  // not made writable through the link
        // Write access is restored so that remove_all can clear outside before the next pass.
        fs::permissions(keptFile, fs::owner_all);
        fs::remove_all(outside);
    }
}

TEST_F(FileOperations, RecursiveDeleteOfALinkRemovesOnlyTheLink) {
    const fs::path kept = temp.write("home/notes.txt", "mine");
    const fs::path cache = temp.path() / "cache";
    fs::create_directory_symlink(temp.path() / "home", cache);
    // The path given is itself a link to a folder: only the link is removed, and home and its file
    // stay.
    EXPECT_TRUE(Operations::deleteAllRecursive(cache, false));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache)));
    EXPECT_EQ("mine", content(kept));
}

TEST_F(FileOperations, RecursiveDeleteOfAMissingFolderRaisesOrReportsInItsErrorCodeForm) {
    // Without an error_code the missing folder raises filesystem_error; with one, the call returns
    // false and sets no_such_file_or_directory.
    EXPECT_THROW(Operations::deleteAllRecursive(temp.path() / "missing", false), fs::filesystem_error);
    boost::system::error_code error;
    EXPECT_FALSE(Operations::deleteAllRecursive(temp.path() / "missing", false, error));
    EXPECT_EQ(error, boost::system::errc::no_such_file_or_directory);
    // With force the call returns true even though error is still set, so a caller using force
    // learns of the failure only from error.
    EXPECT_TRUE(Operations::deleteAllRecursive(temp.path() / "missing", true, error));
    EXPECT_TRUE(error);
}

TEST_F(FileOperations, ReadOnlyStateIsTheOwnerWriteBit) {
    const fs::path file = temp.write("ro", "x");
    fs::permissions(file, fs::owner_read | fs::group_read);
    // Mode 0440 lacks the owner-write bit, so the file counts as read-only. Making it writable
    // adds only that bit: 0440 | 0200 = 0640.
    EXPECT_TRUE(Operations::doIsReadOnly(file));
    EXPECT_TRUE(Operations::doMakeWritable(file, false));
    EXPECT_EQ(0640u, mode(file));
    EXPECT_FALSE(Operations::doIsReadOnly(file));

    const fs::path missing = temp.path() / "missing";
    // For a missing path, doIsReadOnly returns false and logs the read failure. doMakeWritable
    // returns false without force and true with force, and logs the failure to set the
    // permissions.
    EXPECT_FALSE(Operations::doIsReadOnly(missing));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "File permissions could not be read: No such file or directory"));
    EXPECT_FALSE(Operations::doMakeWritable(missing, false));
    EXPECT_TRUE(Operations::doMakeWritable(missing, true));
    EXPECT_TRUE(log.contains("ERROR", "filesystem", "File permissions could not be set: No such file or directory"));
}

}  // namespace
