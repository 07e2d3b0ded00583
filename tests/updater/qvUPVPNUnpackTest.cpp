// Unpacking a stored package into the updater folder and verifying it: one status a run, for
// the good package and for each way a package is refused (its own digest, a file's digest, an
// entry that climbs out, an absolute entry, a link, no manifest, nothing complete stored).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <functional>

#include "qvAPITestSupport.h"
#include "qvTESTEventLog.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvUPDatafile.h"
#include "qvUPTestSupport.h"
#include "qvUPVPNManifest.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNPackageUnpacker.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUnarchiveTask.h"
#include "qvUPVPNUpdaterFolder.h"
#include "qvUPVPNZipExtractor.h"

namespace {

namespace fs = boost::filesystem;
using qvUP::VPN::Signals::UnarchiveStatusTypes;
using qvUPTest::ZipEntry;
namespace Status = qvUP::VPN::Signals;

// Each test gets a fresh temporary folder, and SetUp points the application cache path at it, so
// the updater folder, the stored record and the log are all per test.
class Unpack : public ::testing::Test {
protected:
    // The cache path is set before makeReady runs on the datafile. The datafile member is already
    // built by then, because temp is declared before it and members are initialised in declaration
    // order.
    void SetUp() override {
        qvAPITest::identity().setPath(qvAI::kApplicationCachePath, temp.path());
        qvUPTest::makeReady(datafile);
    }

    // Stores the zip as a complete download whose record names `digest` (the zip's own when empty).
    void store(const std::string& zip, const std::string& digest = "") {
        qvUP::Config config = qvUPTest::record("3.14.0", "https://u.invalid/p.zip", zip);
        // The record's SHA-1 is overwritten only when a digest is given. This is how the mismatch
        // case makes the verifier compare the zip against forty 'A's instead of its real digest.
        if (!digest.empty()) config.setHash(qvUP::Config::SHA1, digest);
        // Setting the size and writing the package bytes are the two steps the incomplete-store
        // test leaves out, and that test expects UnarchiveFailed.
        config.setFileSize(static_cast<uint32_t>(zip.size()));
        ASSERT_TRUE(datafile.writeConfig(config));
        ASSERT_TRUE(datafile.writePackage(zip));
    }

    // Runs one unpack task on the pool; the statuses it reported.
    std::vector<std::string> unpack() {
        auto task = std::make_shared<qvUP::VPN::UnarchiveTask>(datafile);
        qvTEST::EventLog statuses;
        // Statuses are kept as decimal strings, so the returned list compares directly with
        // std::to_string of the expected status. Each test expects exactly one status per run.
        task->connectStatus([&statuses](UnarchiveStatusTypes status) { statuses.add(std::to_string(status)); });
        task->setDatafile(datafile);
        task->start();
        // Blocking until completion means every status has been added before statuses.all() is
        // read. It also means the callback, which captures the local log by reference, has
        // finished before that log goes out of scope.
        task->waitForCompletion();
        return statuses.all();
    }

    fs::path updater() const { return qvUP::VPN::UpdaterFolder::path(); }

    qvTEST::TempFolder temp;
    qvUP::Datafile datafile{qvUP::Datafile::File, temp.path()};
    // Captures the log output so cases can look for their ERROR line; the case loop clears it
    // between runs.
    qvTEST::LogCapture log;
};

TEST_F(Unpack, AGoodPackageIsUnpackedAndVerified) {
    // The two marker paths only shape the installer scripts' text; nothing here runs them.
    store(qvUPTest::package(temp.path() / "ran", temp.path() / "monitor"));
    EXPECT_EQ(unpack(), std::vector<std::string>{std::to_string(Status::UnarchiveSucceeded)});
    const fs::path installer = qvUP::VPN::Layout::installer(updater());
    ASSERT_TRUE(fs::is_regular_file(installer));
    struct stat status {};
    ASSERT_EQ(::stat(installer.c_str(), &status), 0);
    // Masking with 0777 keeps only the permission bits of st_mode, dropping the file-type bits.
    EXPECT_EQ(status.st_mode & 0777, 0755u);  // the stored mode, group and others never writable
    EXPECT_TRUE(fs::is_regular_file(qvUP::VPN::Layout::packageZip(updater())));
}

TEST_F(Unpack, EachRefusedPackageGivesItsStatus) {
    const fs::path ran = temp.path() / "ran";
    const fs::path monitor = temp.path() / "monitor";
    // The expected log lines show that entries[4] is readme.txt and that it is also the last
    // entry.
    const std::vector<ZipEntry> good = qvUPTest::packageEntries(ran, monitor);
    // A package whose manifest was made for the good entries, then one entry changed.
    const auto tampered = [&](const std::function<void(std::vector<ZipEntry>&)>& change) {
        std::vector<ZipEntry> entries = good;
        change(entries);
        entries.insert(entries.begin(), ZipEntry{"update/Manifest", qvUPTest::manifestBytes(good), 0100644, false});
        return qvUPTest::zipBytes(entries, false);
    };
    // The extra entry is appended with listed false, so the manifest that zipBytes builds from the
    // entries never mentions it. Only the extractor's checks can refuse it.
    const auto with = [&](const ZipEntry& extra) {
        std::vector<ZipEntry> entries = good;
        entries.push_back(extra);
        return qvUPTest::zipBytes(entries);
    };
    struct Case {
        const char* name;
        std::string zip;
        std::string recordDigest;  // empty: the zip's own
        int status;
        std::string log;
    };
    const Case cases[] = {
        {"lower-case digests in the manifest",
         [&] {
             std::vector<ZipEntry> entries = good;
             // The second argument (lowerCase) writes lower-case digests, and this package is
             // still expected to unpack. So the digest comparison ignores case.
             entries.insert(entries.begin(), ZipEntry{"update/Manifest", qvUPTest::manifestBytes(good, true), 0100644, false});
             return qvUPTest::zipBytes(entries, false);
         }(),
         "", Status::UnarchiveSucceeded, ""},
        {"a manifest with backslashes between the elements of its names",
         qvUPTest::zipBytes(good, true, '\\'), "", Status::UnarchiveSucceeded, ""},
        {"the stored package is not the record's", qvUPTest::zipBytes(good), std::string(40, 'A'), Status::VerifyFailed,
         "The stored update package has a mismatched cryptographic digest. Expected " + std::string(40, 'A')},
        {"a file's digest differs from the manifest's",
         tampered([](std::vector<ZipEntry>& entries) { entries[4].content[0] = 'X'; }), "", Status::VerifyFailed,
         "File readme.txt has a mismatched cryptographic digest."},
        {"a file's size differs from the manifest's",
         tampered([](std::vector<ZipEntry>& entries) { entries[4].content += "more"; }), "", Status::VerifyFailed,
         "File readme.txt has a mismatched file size."},
        {"a listed file is missing",
         tampered([](std::vector<ZipEntry>& entries) { entries.pop_back(); }), "", Status::VerifyFailed,
         "File readme.txt listed in Manifest does not exist at "},
        {"an entry that climbs out", with({"update/../../x", "outside", 0100644, false}), "", Status::UnzipFailed,
         "climbs out of its folder"},
        {"an entry that climbs out with backslashes", with({"update\\..\\..\\x", "outside", 0100644, false}), "",
         Status::UnzipFailed, "climbs out of its folder"},
        {"an absolute entry", with({"/tmp/qv-absolute-entry", "outside", 0100644, false}), "", Status::UnzipFailed,
         "has an absolute path"},
        {"a link", with({"update/installer/link", "/etc/passwd", 0120777, false}), "", Status::UnzipFailed,
         "is a link"},
        {"no manifest", qvUPTest::zipBytes(good, false), "", Status::ManifestReadFailed, "Error reading the manifest"},
        {"not a zip", "this is no zip", "", Status::UnzipFailed, "is not a readable zip file"},
    };
    // Each case removes the updater folder and clears the log first. Without that, files or
    // messages left by an earlier case could satisfy this case's checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(updater());
        log.clear();
        store(c.zip, c.recordDigest);
        EXPECT_EQ(unpack(), std::vector<std::string>{std::to_string(c.status)});
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains("ERROR", "vpn-updater", c.log)) << c.log;
        }
        // This check is meaningful only because the folder was removed at the top of the loop. A
        // failed unzip must therefore not have created it.
        if (c.status == Status::UnzipFailed) {
            // Every entry is examined before anything is written.
            EXPECT_FALSE(fs::exists(qvUP::VPN::Layout::updateFolder(updater())));
        }
        // These paths are checked after every case, not only after the cases built to escape.
        EXPECT_FALSE(fs::exists(temp.path() / "x"));
        EXPECT_FALSE(fs::exists("/tmp/qv-absolute-entry"));
    }
}

TEST_F(Unpack, NothingCompleteStoredFailsWithoutTouchingAFile) {
    const std::string zip = qvUPTest::package(temp.path() / "ran", temp.path() / "monitor");
    // The record is written without a size and no package bytes are stored, so nothing complete is
    // on disk.
    qvUP::Config incomplete = qvUPTest::record("3.14.0", "https://u.invalid/p.zip", zip);
    ASSERT_TRUE(datafile.writeConfig(incomplete));
    EXPECT_EQ(unpack(), std::vector<std::string>{std::to_string(Status::UnarchiveFailed)});
    // Not even the updater folder is created when there is nothing complete to unpack.
    EXPECT_FALSE(fs::exists(updater()));
}

TEST(Manifest, RecordsOfAnotherShapeAndBadSizes) {
    qvTEST::TempFolder temp;
    // Each inner vector becomes one metafile line. count receives the number of parsed entries
    // even when load returns false.
    const auto load = [&](const std::vector<std::vector<std::string>>& records, std::size_t& count) {
        qvUP::VPN::MetafileWriter writer(temp.path() / "Manifest");
        for (const auto& fields : records) {
            for (const std::string& field : fields) writer.addField(field);
            writer.endLine();
        }
        EXPECT_TRUE(writer.save());
        qvUP::VPN::Manifest manifest(temp.path() / "Manifest");
        const bool loaded = manifest.load();
        count = manifest.entries().size();
        return loaded;
    };
    std::size_t count = 0;
    // A record of another shape in the middle is skipped: the file still loads, with the two
    // three-field records.
    EXPECT_TRUE(load({{"a", "1", "D"}, {"two", "fields"}, {"b", "2", "E"}}, count));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(load({{"a", "1", "D"}, {"two", "fields"}}, count));  // the last record decides
    EXPECT_FALSE(load({{"a", "12x", "D"}, {"b", "2", "E"}}, count));  // a size that is no number
    // The largest 64-bit value, 18446744073709551615, also has 20 digits but is smaller than this
    // size, so the size must be refused.
    EXPECT_FALSE(load({{"a", "99999999999999999999", "D"}}, count));  // beyond 64 bits
    EXPECT_FALSE(load({}, count));                                     // empty
}

// A caller that gives up (the service stopping) ends an unpacking at the next entry or chunk,
// wherever it is, and the unpacker logs nothing of it; never asked, the same package unpacks.
TEST_F(Unpack, AStopEndsTheUnpackingAtOnceAndQuietly) {
    const fs::path zip = temp.path() / "package.zip";
    qvUPTest::writeFile(zip, qvUPTest::package(temp.path() / "ran", temp.path() / "monitor"));
    const fs::path target = temp.path() / "unpacked";
    // The same target folder is reused across iterations and never removed. Only the final call,
    // which is never stopped, may produce the installer there.
    for (int askedBeforeStop : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(askedBeforeStop);
        log.clear();
        int asked = 0;
        // The predicate counts its calls and answers true from call askedBeforeStop+1 onward. For
        // example, with 2 the first two calls return false and the third stops the unpacking; with
        // 0 the very first check stops it.
        const auto stopped = [&] { return asked++ >= askedBeforeStop; };
        EXPECT_EQ(qvUP::VPN::PackageUnpacker::unpack(zip, target, stopped), Status::UnzipFailed);
        EXPECT_FALSE(fs::exists(qvUP::VPN::Layout::installer(target))) << "unpacked on after the stop";
        // An empty category and text match any ERROR line, so a stop must log no error at all.
        EXPECT_FALSE(log.contains("ERROR", "", "")) << "a given-up unpacking logged an error";
    }
    // The folder left over from the stopped runs does not prevent a full unpacking.
    EXPECT_EQ(qvUP::VPN::PackageUnpacker::unpack(zip, target, [] { return false; }), Status::UnarchiveSucceeded);
}

TEST(ZipExtractor, EntryNames) {
    using qvUP::VPN::ZipExtractor;
    for (const char* good : {"update/a", "update/..a/b", "update/a..", "a/b/c/"}) {
        // An empty string means the name is accepted. Names such as "..a" or "a.." pass because
        // only an element that is exactly ".." is refused, and a trailing slash is allowed.
        EXPECT_EQ(ZipExtractor::nameRefusal(good), "") << good;
    }
    for (const std::string& bad : std::vector<std::string>{"", "/a", "\\a", "C:/a", "c:a", "..", "../a", "a/..", "a/../b", "a\\..\\b", "a/..\\b",
                                  std::string("update/a\0b", 10)}) {
        EXPECT_NE(ZipExtractor::nameRefusal(bad), "") << bad;
    }
}

}  // namespace
