// The update data file "Update.1": the reserve of a fresh folder, the two records leaving each
// other alone, damaged headers and lengths, growth past the reserve, and many threads at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <fstream>
#include <thread>

#include "qvTESTLogCapture.h"
#include "qvUPTestSupport.h"

namespace {

using qvUP::Config;
using qvUP::Datafile;

class DatafileTest : public qvTEST::TempFolderTest {
protected:
    // The data file the Datafile in File mode keeps inside the temporary folder.
    boost::filesystem::path file() const { return temp.path() / "Update.1"; }

    // Overwrites bytes of the file in place.
    void patch(uint64_t offset, const std::string& bytes) const {
        // Opening with in|out keeps the existing bytes instead of truncating. If the file is
        // missing, the open fails and nothing is written.
        std::fstream stream(file().string(), std::ios::in | std::ios::out | std::ios::binary);
        stream.seekp(static_cast<std::streamoff>(offset));
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The record lengths are stored big-endian, so htonl gives the four bytes the damage cases
    // write over a length field.
    static std::string bigEndian(uint32_t value) {
        const uint32_t network = htonl(value);
        return std::string(reinterpret_cast<const char*>(&network), 4);
    }

    // Members are built after the base class, so temp.path() already exists here.
    Datafile datafile{Datafile::File, temp.path()};
};

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Before makeReady a read fails. After it, the file has the reserve size but still holds no
// record. A config write then stays within the reserve, and the file size does not change.
TEST_F(DatafileTest, AFreshFolderGetsAZeroReserveThatReadsAsNoRecordUntilWritten) {
    Config config;
    EXPECT_FALSE(datafile.readConfig(config));
    qvUPTest::makeReady(datafile);
    EXPECT_EQ(boost::filesystem::file_size(file()), Datafile::kReserveFileSize);
    EXPECT_FALSE(datafile.readConfig(config));
    // Starts non-empty; only the false return value is checked.
    std::vector<uint8_t> package{1};
    EXPECT_FALSE(datafile.readPackage(package));

    const Config written = qvUPTest::record("3.14", "https://updates.invalid/p.zip", "package");
    ASSERT_TRUE(datafile.writeConfig(written));
    EXPECT_TRUE(datafile.readConfig(config));
    EXPECT_EQ(config, written);
    EXPECT_EQ(boost::filesystem::file_size(file()), Datafile::kReserveFileSize);
}

// Operations that find the reserve still being written fail without starting another creation.
TEST_F(DatafileTest, ManyFirstUsesAtOnceCreateOneReserve) {
    qvTEST::LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            Datafile mine = t % 2 == 0 ? datafile : Datafile(Datafile::File, temp.path());
            Config config;
            for (int i = 0; i < 20; ++i) mine.readConfig(config);
        });
    }
    for (auto& thread : threads) thread.join();
    // Run after the joins, so the reserve is finished before its size is checked.
    qvUPTest::makeReady(datafile);
    int creations = 0;
    for (const std::string& message : log.messages("filesystem", "DEBUG")) {
        creations += message.find("Creating a reserve file at") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(boost::filesystem::file_size(file()), Datafile::kReserveFileSize);
}

TEST_F(DatafileTest, RecordsLeaveEachOtherAloneAndCopiesShareTheFile) {
    qvUPTest::makeReady(datafile);
    // A 4 + 1000 + 3 = 1007-byte package containing zero bytes, so no terminator can cut a read
    // short.
    const std::string package = std::string("PK\x03\x04", 4) + std::string(1000, '\0') + "end";
    ASSERT_TRUE(datafile.writePackage(package));
    Config small = qvUPTest::record("3.14", "https://u.invalid/a", package);
    ASSERT_TRUE(datafile.writeConfig(small));
    Config large = small;
    // A 400000-character channel still fits before the package record, and writing it must leave
    // the package intact.
    large.setChannel(std::string(400000, 'c'));
    ASSERT_TRUE(datafile.writeConfig(large));

    // The copy works on the same file: it reads the package written through the original, and its
    // write of an empty package is seen through the original.
    Datafile copy = datafile;
    std::vector<uint8_t> read;
    ASSERT_TRUE(copy.readPackage(read));
    EXPECT_EQ(read, bytesOf(package));
    ASSERT_TRUE(datafile.writeConfig(small));
    ASSERT_TRUE(copy.writePackage(std::vector<uint8_t>{}));
    Config config;
    ASSERT_TRUE(datafile.readConfig(config));
    EXPECT_EQ(config, small);
    EXPECT_TRUE(datafile.readPackage(read));
    EXPECT_TRUE(read.empty());
}

TEST_F(DatafileTest, ARecordThatWouldRunIntoThePackageRecordIsNotWritten) {
    qvUPTest::makeReady(datafile);
    ASSERT_TRUE(datafile.writePackage(std::string("kept")));
    // The url alone is kPackageRecordOffset long, so the encoded record would overlap the package
    // record. The write is refused with a log message, and "kept" survives.
    Config huge = qvUPTest::record("3.14", "https://u.invalid/" + std::string(Datafile::kPackageRecordOffset, 'x'), "");
    qvTEST::LogCapture log;
    EXPECT_FALSE(datafile.writeConfig(huge));
    EXPECT_TRUE(log.contains("ERROR", "updater", "does not fit the update datafile"));
    std::vector<uint8_t> read;
    ASSERT_TRUE(datafile.readPackage(read));
    EXPECT_EQ(read, bytesOf("kept"));
}

// Each record starts with a 4-byte tag followed by a 4-byte big-endian length, the config record
// at 0 and the package record at kPackageRecordOffset. Each case damages one record and expects
// only that one to fail reading.
TEST_F(DatafileTest, DamagedTagsAndLengthsAreNotRead) {
    qvUPTest::makeReady(datafile);
    const Config written = qvUPTest::record("3.14", "https://u.invalid/a", "x");
    struct Case {
        const char* name;
        uint64_t offset;
        std::string bytes;  // written over the good file
        bool configReads;
        bool packageReads;
    };
    const uint64_t package = Datafile::kPackageRecordOffset;
    const Case cases[] = {
        {"config tag byte 0", 0, "X", false, true},
        {"config tag byte 3", 3, "X", false, true},
        {"package tag byte 0", package, "X", true, false},
        {"package tag byte 3", package + 3, "x", true, false},
        {"config length into the package record", 4, bigEndian(Datafile::kPackageRecordOffset), false, true},
        {"package length beyond the file", package + 4, bigEndian(Datafile::kReserveFileSize), true, false},
        {"package length of 4 GiB", package + 4, bigEndian(0xFFFFFFFFu), true, false},
        {"config length cut short", 4, bigEndian(7), false, true},
    };
    // Both records are rewritten before each patch, so each case starts from a good file plus one
    // damage.
    for (const Case& c : cases) {
        ASSERT_TRUE(datafile.writeConfig(written));
        ASSERT_TRUE(datafile.writePackage(std::string("pkg")));
        patch(c.offset, c.bytes);
        qvTEST::LogCapture log;
        // Prefilled with a sentinel record, so a failed read can be shown to leave its output
        // untouched.
        Config config = qvUPTest::record("9", "https://untouched.invalid", "");
        const Config before = config;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(datafile.readConfig(config), c.configReads) << c.name;
        if (!c.configReads) {
            EXPECT_EQ(config, before) << c.name;
        }
        EXPECT_EQ(datafile.readPackage(bytes), c.packageReads) << c.name;
    }
}

TEST_F(DatafileTest, APackageLargerThanTheFileIsWrittenInFullAndTheFileGrows) {
    // A small file stands for the reserve: 4 MiB of package written past its end.
    boost::filesystem::create_directories(temp.path());
    { std::ofstream(file().string(), std::ios::binary) << std::string(Datafile::kPackageRecordOffset + 8, '\0'); }
    // 4 MiB, with a pattern that changes in every 4096-byte block, so a block written at the wrong
    // place or dropped shows in the comparison.
    std::string package(4u << 20, '\0');
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
    ASSERT_TRUE(datafile.writePackage(package));
    // The file is exactly the tag and length (8 bytes) after kPackageRecordOffset, plus the whole
    // package.
    EXPECT_EQ(boost::filesystem::file_size(file()), Datafile::kPackageRecordOffset + 8 + package.size());
    std::vector<uint8_t> read;
    ASSERT_TRUE(datafile.readPackage(read));
    EXPECT_EQ(read, bytesOf(package));
}

// All four operations fail, the filename is empty with an error logged, and no file appears in the
// folder.
TEST_F(DatafileTest, AMemoryDatafileHasNoFileAndEveryOperationFails) {
    Datafile memory(Datafile::Memory, temp.path());
    qvTEST::LogCapture log;
    Config config;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(memory.writeConfig(config));
    EXPECT_FALSE(memory.readConfig(config));
    EXPECT_FALSE(memory.writePackage(std::string("x")));
    EXPECT_FALSE(memory.readPackage(bytes));
    EXPECT_TRUE(memory.filename().empty());
    EXPECT_TRUE(log.contains("ERROR", "updater", "Memory datafils do not have filenames."));
    EXPECT_FALSE(boost::filesystem::exists(file()));
}

// Threads write and read both records through copies and through a second object on the same
// folder: every read sees one whole record that some thread wrote.
TEST_F(DatafileTest, ManyThreadsOnOneFileNeverSeeHalfARecord) {
    qvUPTest::makeReady(datafile);
    const int kThreads = 4;
    const int kRounds = 60;
    std::vector<Config> configs;
    std::vector<std::string> packages;
    for (int t = 0; t < kThreads; ++t) {
        // 1000, 6000, 11000 and 16000 bytes, each a different letter, so a read mixing two writes
        // matches none of them.
        packages.push_back(std::string(1000 + 5000 * t, static_cast<char>('a' + t)));
        configs.push_back(qvUPTest::record("3.1" + std::to_string(t), "https://u.invalid/" + std::to_string(t),
                                           packages.back()));
    }
    // Seeded first, so a thread's early read finds whole records rather than an empty reserve.
    ASSERT_TRUE(datafile.writeConfig(configs[0]));
    ASSERT_TRUE(datafile.writePackage(packages[0]));
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Datafile mine = t % 2 == 0 ? datafile : Datafile(Datafile::File, temp.path());
            for (int round = 0; round < kRounds; ++round) {
                mine.writeConfig(configs[t]);
                mine.writePackage(packages[t]);
                Config config;
                std::vector<uint8_t> bytes;
                // The value read may be any thread's record; only a failed read or a value that no
                // thread wrote counts as torn.
                if (!mine.readConfig(config) || std::find(configs.begin(), configs.end(), config) == configs.end()) ++torn;
                if (!mine.readPackage(bytes) ||
                    std::find(packages.begin(), packages.end(), std::string(bytes.begin(), bytes.end())) == packages.end()) {
                    ++torn;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
