// The update check's decision table against the HTTPS stand-in (the service's answer, the
// stored record, the current version), and the download it starts: one at a time, and over
// however it ends (completed, cancelled by the pool's cancel-all, or the updater destroyed).
#include <gtest/gtest.h>

#include <future>

#include "qvCORAsyncTask.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUPBaseUpdater.h"
#include "qvUPTestSupport.h"

namespace {

using qvUP::BaseUpdater;
using qvUP::Config;

const std::string kPackage = std::string("PK\x05\x06", 4) + std::string(5000, 'u');

// Each helper overwrites what the previous call left in the inherited datafile or server replies,
// so the table's cases can share one fixture.
class BaseUpdaterTest : public qvUPTest::UpdateServerTest {
protected:
    // The update service's reply to a check: a full offer, the 1900 "no update" code, a connection
    // closed without an answer, or HTTP 503.
    enum class Answer { Update, NoUpdate, NetworkFailure, HttpFailure };
    // The record already in the datafile before a check: an empty Config, a record without a file
    // size, or one whose file size is set.
    enum class Stored { None, Incomplete, Complete };

    // Update goes through serveUpdate, which also serves kPackage at /p/update.zip, and returns
    // early. Every other answer builds a bare reply for serveUpdateReply, so its version argument
    // is ignored.
    void serve(Answer answer, const std::string& version) {
        qvTEST::HttpReply reply;
        switch (answer) {
            case Answer::Update: serveUpdate(version, "/p/update.zip", kPackage); return;
            case Answer::NoUpdate:
                // The codes are in this order on purpose: the NoUpdate test below expects #77,
                // which comes before 1900, to be logged, and #78, which comes after it, not to be.
                reply.body = R"({"return_code": {"77": "Odd", "1900": "No update", "78": "Later"}, "data": {}})";
                break;
            case Answer::NetworkFailure: reply.action = qvTEST::HttpReply::Action::Close; break;
            case Answer::HttpFailure: reply.status = 503; break;
        }
        serveUpdateReply(reply);
    }

    // A record is always built, then replaced by an empty Config for None, so each case writes
    // something. A failing ASSERT here only returns from this helper, and the test goes on.
    void store(Stored stored, const std::string& version) {
        Config config = qvUPTest::record(version, "https://u.invalid/stored.zip", kPackage);
        if (stored == Stored::None) config = Config();
        // With the file size set to 5004, the table's "Download is already complete." case shows
        // the record counting as downloaded. Incomplete keeps the record exactly as
        // qvUPTest::record made it.
        if (stored == Stored::Complete) config.setFileSize(static_cast<uint32_t>(kPackage.size()));
        ASSERT_TRUE(datafile.writeConfig(config));
    }

    // A fresh updater per call, bound to the fixture's datafile, so it sees only what store() just
    // wrote and none of an earlier case's memory.
    std::unique_ptr<BaseUpdater> updater() {
        auto made = std::make_unique<BaseUpdater>();
        made->setDatafile(datafile);
        return made;
    }
};

// For example, "shorter current version" shows that 3.13 counts as older than 3.13.0, while
// "longer current version" shows that 3.13.0 is not older than 3.13. A non-numeric current version
// ("beta") accepts 3.14, but a non-numeric offer ("3.x") is refused. On a network failure the
// stored record decides the result.
TEST_F(BaseUpdaterTest, DecisionTable) {
    // result is checkForUpdate's return value and available is isUpdateAvailable afterwards.
    // recordVersion is read back from the datafile. An empty log skips the log check.
    struct Case {
        const char* name;
        std::string current;
        Stored stored;
        std::string storedVersion;
        Answer answer;
        std::string answerVersion;
        bool result;
        bool available;
        std::string recordVersion;  // the stored record's version afterwards ("" for an empty record)
        std::string log;
    };
    const Case cases[] = {
        {"same version", "3.13.41", Stored::None, "", Answer::Update, "3.13.41", false, false, "",
         "Current version (3.13.41) >= update version (3.13.41)"},
        {"shorter current version", "3.13", Stored::None, "", Answer::Update, "3.13.0", true, true, "3.13.0",
         "API version (3.13.0) ready for download."},
        {"longer current version", "3.13.0", Stored::None, "", Answer::Update, "3.13", false, false, "",
         "Current version (3.13.0) >= update version (3.13)"},
        {"empty current version", "", Stored::None, "", Answer::Update, "3.14", true, true, "3.14", ""},
        {"non-numeric current version", "beta", Stored::None, "", Answer::Update, "3.14", true, true, "3.14", ""},
        {"non-numeric new version", "3.13.41", Stored::None, "", Answer::Update, "3.x", false, false, "", ""},
        {"stored complete, same answer", "3.13.41", Stored::Complete, "3.14", Answer::Update, "3.14", true, false,
         "3.14", "Download is already complete."},
        {"stored newer than the answer", "3.13.41", Stored::Incomplete, "3.15", Answer::Update, "3.14", true, true,
         "3.15", "Restarting the stored version download."},
        {"answer newer than stored", "3.13.41", Stored::Complete, "3.14", Answer::Update, "3.15", true, true, "3.15",
         "API version (3.15) ready for download."},
        {"stored already installed", "3.14", Stored::Complete, "3.14", Answer::Update, "3.14", false, false, "3.14",
         "Current version (3.14) >= update version (3.14)"},
        {"no update", "3.13.41", Stored::Incomplete, "3.14", Answer::NoUpdate, "", false, false, "",
         "Update API reports that no update is available."},
        {"network failure, stored incomplete", "3.13.41", Stored::Incomplete, "3.14", Answer::NetworkFailure, "",
         true, true, "3.14", "Update to version 3.14 is available from https://u.invalid/stored.zip"},
        {"network failure, stored complete", "3.13.41", Stored::Complete, "3.14", Answer::NetworkFailure, "", true,
         false, "3.14", "Latest known updated is ready for install."},
        {"network failure, stored installed", "3.14", Stored::Complete, "3.14", Answer::NetworkFailure, "", false,
         false, "3.14", "Current version (3.14) >= update version (3.14)"},
        {"network failure, nothing stored", "3.13.41", Stored::None, "", Answer::NetworkFailure, "", false, false, "",
         "Network Error checking Update API: "},
        {"http failure", "3.13.41", Stored::Incomplete, "3.14", Answer::HttpFailure, "", true, true, "3.14",
         "HTTP Error checking Update API: 503"},
    };
    // store and serve overwrite the datafile and the server reply before every case, so no case
    // inherits another's record.
    for (const Case& c : cases) {
        store(c.stored, c.storedVersion);
        serve(c.answer, c.answerVersion);
        // The capture starts before the updater is made, so messages from construction and from
        // the check are both seen.
        qvTEST::LogCapture log;
        const auto checker = updater();
        EXPECT_EQ(checker->checkForUpdate(c.current, "device", ""), c.result) << c.name;
        EXPECT_EQ(checker->isUpdateAvailable(), c.available) << c.name;
        // The record is read back from the file to see what the check persisted. An empty Config
        // written by store(None) must still read back.
        Config stored;
        const bool readable = datafile.readConfig(stored);
        EXPECT_TRUE(readable) << c.name;
        EXPECT_EQ(stored.newVersion(), c.recordVersion) << c.name;
        // The in-memory record is compared only on a true result. The NoUpdate test shows that
        // after a false result it can be invalid even though the file keeps a record.
        if (c.result) {
            EXPECT_EQ(checker->config().newVersion(), c.recordVersion) << c.name;
        }
        // contains() is a substring match, so the network-failure case checks only the text up to
        // its trailing colon.
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains("", "updater", c.log)) << c.name;
        }
    }
}

// The first check finds 3.14 and sets the available flag. The second, answered with 1900, returns
// false, leaves the flag set and empties the in-memory record.
TEST_F(BaseUpdaterTest, NoUpdateStopsAtErrorNineteenHundredAndKeepsTheAvailableFlag) {
    store(Stored::None, "");
    serve(Answer::Update, "3.14");
    const auto checker = updater();
    ASSERT_TRUE(checker->checkForUpdate("3.13.41", "", ""));
    ASSERT_TRUE(checker->isUpdateAvailable());
    serve(Answer::NoUpdate, "");
    qvTEST::LogCapture log;
    EXPECT_FALSE(checker->checkForUpdate("3.13.41", "", ""));
    EXPECT_TRUE(checker->isUpdateAvailable());
    EXPECT_TRUE(log.contains("ERROR", "updater", "Update API error (#77) checking for update: Odd"));
    EXPECT_FALSE(log.anyMessageContains("(#78)"));
    EXPECT_FALSE(checker->config().isValid());
}

// Runs the real path: check, reload the saved record, download. Afterwards the package record
// holds exactly kPackage.
TEST_F(BaseUpdaterTest, ACheckedUpdateDownloadsIntoACompleteMandatoryRecord) {
    store(Stored::None, "");
    serve(Answer::Update, "3.14");
    servePackage("/p/update.zip", kPackage);
    const auto controllers = updater();
    ASSERT_TRUE(controllers->checkForUpdate("3.13.41", "device", ""));
    EXPECT_FALSE(controllers->isDownloadComplete());
    // The signal may fire on another thread. A second firing would throw from set_value, so the
    // test also relies on exactly one finish. The 20-second wait bounds a hung download.
    std::promise<void> finished;
    controllers->downloadFinishedSignal().connect([&] { finished.set_value(); });
    controllers->reloadConfig();
    controllers->startDownload();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(controllers->isDownloadComplete());
    // The answer that serveUpdate serves makes the downloaded record mandatory.
    EXPECT_TRUE(controllers->isMandatory());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(datafile.readPackage(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kPackage);
}

// A download cancelled by the pool's cancel-all (as on every VPN event) reports finished and
// lets the next one start; a second start while one is held starts nothing.
TEST_F(BaseUpdaterTest, ACancelledDownloadReportsFinishedAndTheNextOneStarts) {
    // A stalled reply keeps the request open until releaseStalled, so the download can only end by
    // cancellation.
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply("/p/update.zip", stall);
    store(Stored::Incomplete, "3.14");
    // Overwrites the record that store() wrote with one whose address points at the stalling path
    // on this server.
    Config config = qvUPTest::record("3.14", server->httpsUrl("/p/update.zip"), kPackage);
    ASSERT_TRUE(datafile.writeConfig(config));
    const auto controllers = updater();
    std::atomic<int> finishedCount{0};
    controllers->downloadFinishedSignal().connect([&] { ++finishedCount; });
    controllers->reloadConfig();
    controllers->startDownload();
    controllers->startDownload();
    // Cancelling before the request reaches the server would not exercise a cancel of a running
    // transfer.
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    qvCOR::AsyncTask::cancelAllTasks();
    ASSERT_TRUE(qvTEST::eventually([&] { return finishedCount > 0; }));
    ASSERT_EQ(finishedCount.load(), 1);
    // Frees the held connection, so the server stops waiting and the request count can be read.
    server->releaseStalled();
    EXPECT_EQ(server->requests("https").size(), 1u);

    // Phase two: the same path now serves the package, and a start after the cancelled download
    // must run to completion.
    servePackage("/p/update.zip", kPackage);
    controllers->startDownload();
    ASSERT_TRUE(qvTEST::eventually([&] { return finishedCount >= 2; }));
    ASSERT_EQ(finishedCount.load(), 2);
    EXPECT_TRUE(controllers->isDownloadComplete());
}

// The stall deadline is set to 3600 seconds, so the destructor alone has to end the transfer. The
// 120-second bound proves that it did.
TEST_F(BaseUpdaterTest, DestroyingTheUpdaterEndsItsStalledDownload) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply("/p/update.zip", stall);
    ASSERT_TRUE(datafile.writeConfig(qvUPTest::record("3.14", server->httpsUrl("/p/update.zip"), kPackage)));
    // The transfer's own stall deadline lies an hour away: only the destruction can end it.
    qvTEST::ScopedEnvironment stallDeadline("QV_HTTP_STALL_SECONDS", "3600");
    // Not const, so that reset() below can destroy the updater while its download is stalled.
    auto controllers = updater();
    controllers->reloadConfig();
    controllers->startDownload();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    const auto start = std::chrono::steady_clock::now();
    controllers.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    // The held connection is released only after the destruction was timed, so the release cannot
    // be what ended the download.
    server->releaseStalled();
}

}  // namespace
