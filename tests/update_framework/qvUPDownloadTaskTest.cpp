// The package download against the HTTPS stand-in: the outcome table, the sizes stored, the
// body limit, a cancelled transfer, and the progress log.
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <future>

#include "qvTESTLogCapture.h"
#include "qvUPDownloadSignalHandler.h"
#include "qvUPDownloadTask.h"
#include "qvUPTestSupport.h"

namespace {

using qvUP::Config;
using qvUP::DownloadTask;
using qvUP::Signals::DownloadStatusTypes;

class DownloadTaskTest : public qvUPTest::UpdateServerTest {
protected:
    struct Outcome {
        std::vector<std::pair<DownloadStatusTypes, int32_t>> statuses;
        Config stored;
        std::string package;  // the package record, "<none>" when it does not read
    };

    // run() executes the whole download on this thread, so the lambda's reference to outcome is
    // valid throughout. Afterwards both records are read back, and a failed config read leaves a
    // default Config.
    Outcome download(const Config& config, uint64_t limit = DownloadTask::kMaxPackageBytes) {
        auto task = std::make_shared<DownloadTask>(datafile);
        Outcome outcome;
        task->connectStatus([&](DownloadStatusTypes status, int32_t value) { outcome.statuses.emplace_back(status, value); });
        task->setConfig(config);
        task->setBodyLimit(limit);
        task->run();
        datafile.readConfig(outcome.stored);
        std::vector<uint8_t> bytes;
        outcome.package = datafile.readPackage(bytes) ? std::string(bytes.begin(), bytes.end()) : "<none>";
        return outcome;
    }
};

// 4 + 70000 + 14 = 70018 bytes, large enough to span the chunked cases.
const std::string kPackage = std::string("PK\x03\x04", 4) + std::string(70000, 'z') + "end of package";

TEST_F(DownloadTaskTest, OutcomesOfTheTransferDigestAndWrite) {
    struct Case {
        const char* name;
        qvTEST::HttpReply reply;
        std::string digest;  // empty: the package's
        DownloadStatusTypes status;
        int32_t value;
        bool stored;
        uint32_t total;  // downloadTotalSize stored
        std::string log;
    };
    qvTEST::HttpReply plain;
    plain.body = kPackage;
    qvTEST::HttpReply chunked;
    // Chunks of 30000, 30000 and 10018 bytes, 20 ms apart, with no Content-Length. The log then
    // shows the total as 4294967295, yet the stored total ends at the real size.
    chunked.chunks = {kPackage.substr(0, 30000), kPackage.substr(30000, 30000), kPackage.substr(60000)};
    chunked.chunkDelayMs = 20;
    chunked.omitContentLength = true;
    qvTEST::HttpReply missing;
    missing.status = 404;
    missing.body = "not here";
    qvTEST::HttpReply closed;
    closed.action = qvTEST::HttpReply::Action::Close;
    // A lower-case copy of the expected digest; the "lower-case digest" case expects it to
    // succeed, so digests compare without regard to case.
    std::string lower = qvCOR::Sha1::hexDigest(kPackage);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const uint32_t size = static_cast<uint32_t>(kPackage.size());
    // When nothing is stored, the package stays "old". The 404 case stores a total of 8, the
    // length of "not here". A connection closed without an answer stores 4294967295 and reports
    // Cancelled.
    const Case cases[] = {
        {"success", plain, "", qvUP::Signals::Success, 0, true, size, "Download of the update file was successful."},
        {"lower-case digest", plain, lower, qvUP::Signals::Success, 0, true, size, "Downloaded 100% and received 'last' signal."},
        {"chunked without length", chunked, "", qvUP::Signals::Success, 0, true, size,
         "Total Update Package Size for download (in bytes): 4294967295"},
        {"404", missing, "", qvUP::Signals::HttpError, 404, false, 8,
         "Download of the update file was not successful with HTTP status: 404"},
        {"wrong digest", plain, std::string(40, 'A'), qvUP::Signals::CorruptData, 0, false, size,
         "SHA1 (" + qvCOR::Sha1::hexDigest(kPackage) + ") of Update Package does not match expected."},
        {"closed without answer", closed, "", qvUP::Signals::Cancelled, 0, false, 4294967295u,
         "Download of the update file was cancelled."},
    };
    // Each case restores the "old" package and a fresh record, so an earlier success cannot make a
    // later failure look stored.
    for (const Case& c : cases) {
        server->setReply("/p/package.zip", c.reply);
        ASSERT_TRUE(datafile.writePackage(std::string("old")));
        Config config = qvUPTest::record("3.14", server->httpsUrl("/p/package.zip"), kPackage);
        if (!c.digest.empty()) config.setHash(Config::SHA1, c.digest);
        ASSERT_TRUE(datafile.writeConfig(config));
        qvTEST::LogCapture log;
        const Outcome outcome = download(config);
        ASSERT_EQ(outcome.statuses.size(), 1u) << c.name;
        EXPECT_EQ(outcome.statuses[0], std::make_pair(c.status, c.value)) << c.name;
        EXPECT_EQ(outcome.package, c.stored ? kPackage : "old") << c.name;
        EXPECT_EQ(outcome.stored.downloadTotalSize(), c.total) << c.name;
        // The downloaded size is the package size only on success and 0 otherwise.
        EXPECT_EQ(outcome.stored.downloadedSize(), c.stored ? size : 0u) << c.name;
        EXPECT_EQ(outcome.stored.isDownloadComplete(), c.stored) << c.name;
        EXPECT_TRUE(log.contains("", "updater", c.log)) << c.name;
    }
}

TEST_F(DownloadTaskTest, AnUnsupportedDigestFunctionIsCorruptData) {
    const std::string url = servePackage("/p/package.zip", kPackage);
    Config config = qvUPTest::record("3.14", url, kPackage);
    // The digest itself is correct; only the unknown function number 7 makes the check fail.
    config.setHash(static_cast<Config::HashFunction>(7), qvCOR::Sha1::hexDigest(kPackage));
    qvTEST::LogCapture log;
    const Outcome outcome = download(config);
    ASSERT_EQ(outcome.statuses.size(), 1u);
    EXPECT_EQ(outcome.statuses[0].first, qvUP::Signals::CorruptData);
    EXPECT_TRUE(log.contains("ERROR", "updater", "Unsupported hashing function 7"));
}

// A limit of 50000 lies between the first chunk (40000) and the whole package (70018). Whether or
// not the length was announced, the transfer ends Cancelled and the old package remains.
TEST_F(DownloadTaskTest, ABodyOverTheLimitEndsTheTransferWithAnnouncedLengthOrWithout) {
    for (bool announced : {true, false}) {
        qvTEST::HttpReply reply;
        reply.chunks = {kPackage.substr(0, 40000), kPackage.substr(40000)};
        reply.omitContentLength = !announced;
        server->setReply("/p/big.zip", reply);
        ASSERT_TRUE(datafile.writePackage(std::string("old")));
        const Outcome outcome = download(qvUPTest::record("3.14", server->httpsUrl("/p/big.zip"), kPackage), 50000);
        ASSERT_EQ(outcome.statuses.size(), 1u) << announced;
        EXPECT_EQ(outcome.statuses[0].first, qvUP::Signals::Cancelled) << announced;
        EXPECT_EQ(outcome.package, "old") << announced;
    }
}

TEST_F(DownloadTaskTest, AnAddressThatIsNoWebAddressIsNeverFetched) {
    // A file: address is refused with Cancelled, and nothing is read from it.
    const Outcome outcome = download(qvUPTest::record("3.14", "file:///etc/passwd", "x"));
    ASSERT_EQ(outcome.statuses.size(), 1u);
    EXPECT_EQ(outcome.statuses[0].first, qvUP::Signals::Cancelled);
}

TEST_F(DownloadTaskTest, AnInvalidRecordOfItsOwnTakesTheStoredRecord) {
    const std::string url = servePackage("/p/package.zip", kPackage);
    ASSERT_TRUE(datafile.writeConfig(qvUPTest::record("3.14", url, kPackage)));
    const Outcome outcome = download(Config());
    ASSERT_EQ(outcome.statuses.size(), 1u);
    EXPECT_EQ(outcome.statuses[0].first, qvUP::Signals::Success);
    EXPECT_TRUE(outcome.stored.isDownloadComplete());
}

// start() runs the task asynchronously. A cancel after the request arrives must fire interrupted
// and never completed; a second set_value would throw. No status is sent, and the package stays
// "old".
TEST_F(DownloadTaskTest, CancellingAStalledTransferInterruptsTheTaskWithoutAStatus) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply("/p/stall.zip", stall);
    ASSERT_TRUE(datafile.writePackage(std::string("old")));
    auto task = std::make_shared<DownloadTask>(datafile);
    int statuses = 0;
    std::promise<bool> ended;  // true: interrupted, false: completed
    task->connectStatus([&](DownloadStatusTypes, int32_t) { ++statuses; });
    task->interrupted.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { ended.set_value(true); });
    task->completed.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { ended.set_value(false); });
    task->setConfig(qvUPTest::record("3.14", server->httpsUrl("/p/stall.zip"), kPackage));
    task->start();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    task->cancel();
    auto result = ended.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    // Waits for the task to end before releasing the held connection, so the release cannot finish
    // the transfer.
    task->waitForCompletion();
    server->releaseStalled();
    EXPECT_EQ(statuses, 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(datafile.readPackage(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

// Whatever throws inside the download is logged and the task still completes, so its updater
// learns that it is over.
TEST_F(DownloadTaskTest, AnExceptionInsideTheDownloadStillCompletesTheTask) {
    const std::string url = servePackage("/p/package.zip", kPackage);
    auto task = std::make_shared<DownloadTask>(datafile);
    std::promise<void> completed;
    // Every status report throws, so the exception arises inside the download. The task must log
    // it and still fire completed.
    task->connectStatus([](DownloadStatusTypes, int32_t) { throw std::runtime_error("handler failed"); });
    task->completed.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { completed.set_value(); });
    task->setConfig(qvUPTest::record("3.14", url, kPackage));
    qvTEST::LogCapture log;
    task->start();
    ASSERT_EQ(completed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(log.contains("ERROR", "updater", "Download of the update file failed: handler failed"));
}

// A value logs only when its whole-number part is a multiple of five other than the last logged.
// 37.9 logs nothing, 40.2 logs 40, and 40.7 and 44.9 log nothing. 0.0 matches the starting last of
// 0. The 'last' flag logs 100 a second time.
TEST(DownloadSignalHandler, LogsProgressInStepsOfFiveEachOnce) {
    uint32_t last = 0;
    // The handler keeps the last logged percent through this pointer, so it updates state even
    // though the handler object is const.
    const qvUP::DownloadSignalHandler handler(&last);
    struct Step {
        double percent;
        bool last;
        const char* logged;  // "" for nothing
    };
    const Step steps[] = {
        {0.0, false, ""},  {37.9, false, ""}, {40.2, false, "Downloaded 40%."}, {40.7, false, ""},
        {44.9, false, ""}, {45.0, false, "Downloaded 45%."}, {100.0, false, "Downloaded 100%."},
        {100.0, true, "Downloaded 100% and received 'last' signal."},
    };
    for (const Step& step : steps) {
        qvTEST::LogCapture log;
        handler(step.percent, step.last);
        const auto messages = log.messages("updater", "INFO");
        // A non-empty logged text expects exactly that one INFO message; an empty one expects
        // none.
        if (*step.logged) {
            EXPECT_EQ(messages, std::vector<std::string>{step.logged}) << step.percent;
        } else {
            EXPECT_TRUE(messages.empty()) << step.percent;
        }
    }
}

}  // namespace
