// The update request against the HTTPS stand-in: the form it sends (the device id never
// logged) and a table of reply fixtures with what the request reads from them.
#include <gtest/gtest.h>

#include "qvTESTLogCapture.h"
#include "qvUPTestSupport.h"
#include "qvUPUpdateAPI.h"

namespace {

using qvUP::Config;
using qvUP::UpdateAPI;

// Adds nothing of its own: every test here runs against the update endpoint and the data file that
// UpdateServerTest's SetUp has already made ready.
class UpdateAPITest : public qvUPTest::UpdateServerTest {};

// Two requests share one served reply. The empty request shows which form fields are left out, and
// the full one shows every field being sent and the device id being masked in the log.
TEST_F(UpdateAPITest, SendsTheFormWithoutEmptyFieldsAndNeverLogsTheDeviceId) {
    // The reply holds only url, new_version and hash_value, which is enough for
    // full.isUpdateAvailable() to be true further down.
    serveUpdateData(R"({"url": "https://u.invalid/p.zip", "new_version": "3.14", "hash_value": "AB"})");
    qvTEST::LogCapture log;
    // An empty current version goes out as "0.0.0", and an empty device id or channel is left out
    // of the form entirely.
    UpdateAPI bare("", "", "");
    bare.perform();
    EXPECT_EQ(bare.statusCode(), qvAPI::kStatusSuccess) << bare.networkErrorText();
    UpdateAPI full("3.13.41", "DEVICE-0123456789-SECRET", "beta");
    full.perform();
    // The server records both HTTPS requests in the order they were sent, so seen[0] is the bare
    // request and seen[1] is the full one.
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v2/update");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
    // platform and product are sent even when the caller gives nothing; only current_version falls
    // back to "0.0.0".
    EXPECT_EQ(seen[0].fields, (qvTEST::HeaderList{{"current_version", "0.0.0"},
                                                  {"platform", info().platformId()},
                                                  {"product", "qv0211"}}));
    EXPECT_EQ(seen[1].fields, (qvTEST::HeaderList{{"channel", "beta"},
                                                  {"current_version", "3.13.41"},
                                                  {"device_id", "DEVICE-0123456789-SECRET"},
                                                  {"platform", info().platformId()},
                                                  {"product", "qv0211"}}));
    // The trace line names device_id but shows "***", and no captured message carries the id's
    // text.
    EXPECT_TRUE(log.contains("TRACE", "updater", "device_id=***"));
    EXPECT_FALSE(log.anyMessageContains("DEVICE-0123456789-SECRET"));
    EXPECT_TRUE(full.isUpdateAvailable());
    EXPECT_EQ(full.channel(), "beta");  // the reply named none: the one sent stays
}

// One reply fixture and what perform() must leave behind. level and text name a log line that must
// appear, and an empty level skips that check.
struct ReplyCase {
    const char* name;
    std::string data;  // the "data" object
    qvAPI::StatusCode status;
    bool available;
    // Signed, so a negative size such as -5 passes through unchanged.
    int32_t fileSize;
    Config::Priority priority;
    Config::Reason reason;
    Config::FileFormat format;
    const char* level;  // a log line expected ("" for none)
    const char* text;
};

// These three keys alone make a request available. with() adds extra keys after them.
const char kGood[] = R"("url": "https://u.invalid/p.zip", "new_version": "3.14.2", "hash_value": "AB12")";

// An empty extra gives "{" + kGood + "}" without a trailing comma; with("\"a\": 1") gives "{" +
// kGood + ", \"a\": 1}".
std::string with(const char* extra) { return std::string("{") + kGood + (*extra ? ", " : "") + extra + "}"; }

TEST_F(UpdateAPITest, ReadsTheDataObjectOfEveryFixture) {
    // Declared before the table because three cases keep notANumber.c_str(), and that pointer must
    // stay valid for the whole loop.
    const std::string notANumber = " is not a number but should be. Assuming 0.";
    const ReplyCase cases[] = {
        {"empty data", "{}", qvAPI::kStatusBadReply, false, 0, Config::Normal, Config::NoReason, Config::ISO, "ERROR",
         "Invalid response. Data object could not be found or is empty."},
        {"capitalised keys", with(R"("URL": "https://u.invalid/other.zip", "New_Version": "3.15", "PRIORITY": "Forced", "File_Format": "zip", "Reason": "SECURITY")"), qvAPI::kStatusSuccess, true, 0, Config::Forced, Config::Security, Config::ZIP, "", ""},
        {"null priority", with(R"("priority": null)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         "Object key priority should not be NULL but is. Assuming 'normal'."},
        {"null reason", with(R"("reason": null)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         "Assuming 'no reason'."},
        {"null format", with(R"("file_format": null)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         "Assuming 'ISO'."},
        {"null size", with(R"("file_size": null)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         "Object key file_size should not be NULL but is. Assuming 0."},
        {"null digest", R"({"url": "https://u.invalid/p.zip", "file_size": 9, "hash_value": null, "new_version": "3"})", qvAPI::kStatusBadReply, false, 9, Config::Normal, Config::NoReason, Config::ISO, "ERROR",
         "The value of object key hash_value is not allowed to be NULL. Cannot continue parsing."},
        {"size as text", with(R"("file_size": "123")"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         notANumber.c_str()},
        {"size 123", with(R"("file_size": 123)"), qvAPI::kStatusSuccess, true, 123, Config::Normal, Config::NoReason, Config::ISO, "", ""},
        {"size -5", with(R"("file_size": -5)"), qvAPI::kStatusSuccess, true, -5, Config::Normal, Config::NoReason, Config::ISO, "", ""},
        {"size 1.5", with(R"("file_size": 1.5)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         notANumber.c_str()},
        {"size 3e9", with(R"("file_size": 3e9)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         notANumber.c_str()},
        {"size beyond 32 bits", with(R"("file_size": 3000000000)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO,
         "WARN", notANumber.c_str()},
        {"unknown key", with(R"("colour": "green")"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO, "WARN",
         "Unknown data key colour. Continuing."},
        {"priority of another type", with(R"("priority": 7)"), qvAPI::kStatusSuccess, true, 0, Config::Normal, Config::NoReason, Config::ISO,
         "WARN", "Object key priority does not hold a text."},
        {"no url", R"({"new_version": "3.14", "hash_value": "AB"})", qvAPI::kStatusSuccess, false, 0, Config::Normal, Config::NoReason, Config::ISO, "", ""},
    };
    // Each case gets a fresh request and log capture, so a log line from an earlier case cannot
    // satisfy a later one. c.name labels every failure.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const ReplyCase& c = cases[i];
        serveUpdateData(c.data);
        qvTEST::LogCapture log;
        UpdateAPI request("3.13.41", "", "");
        request.perform();
        EXPECT_EQ(request.statusCode(), c.status) << c.name;
        EXPECT_EQ(request.isUpdateAvailable(), c.available) << c.name;
        // Only a JSON integer that fits in 32 bits is taken. A quoted number, 1.5, 3e9 and
        // 3000000000 all leave 0 with a warning, while -5 is kept.
        EXPECT_EQ(request.fileSize(), c.fileSize) << c.name;
        EXPECT_EQ(request.priority(), c.priority) << c.name;
        EXPECT_EQ(request.reason(), c.reason) << c.name;
        EXPECT_EQ(request.fileFormat(), c.format) << c.name;
        if (*c.level) {
            // Keys and their text values match regardless of case ("PRIORITY": "Forced" gives
            // Forced). Null values warn and fall back to defaults. A null hash_value stops parsing
            // with kStatusBadReply, though file_size 9, which comes before it in the text, is
            // still read.
            EXPECT_TRUE(log.contains(c.level, "updater", c.text)) << c.name;
        }
        // A record built from the request is valid exactly when an update is available. Otherwise
        // it equals a default Config, as in the "no url" case, whose status is still success.
        const Config record(request);
        EXPECT_EQ(record.isValid(), c.available) << c.name;
        if (!c.available) {
            EXPECT_EQ(record, Config()) << c.name;
        }
    }
}

// The record takes url, versions, digest, channel, reason and format from the reply, and
// "required" makes it mandatory. Its file size is 4096, yet both download sizes start at 0 and the
// download counts as incomplete.
TEST_F(UpdateAPITest, ARecordFromAnAnsweredRequestTakesItsFieldsWithZeroSizes) {
    serveUpdateData(with(R"("file_size": 4096, "priority": "required", "channel": "beta", "reason": "bugfix", "file_format": "ZIP")"));
    UpdateAPI request("", "", "");
    request.perform();
    const Config record(request);
    EXPECT_EQ(record.url(), "https://u.invalid/p.zip");
    EXPECT_EQ(record.currentVersion(), "0.0.0");
    EXPECT_EQ(record.newVersion(), "3.14.2");
    EXPECT_EQ(record.hashValue(), "AB12");
    EXPECT_EQ(record.channel(), "beta");
    EXPECT_EQ(record.reason(), Config::Bugfix);
    EXPECT_EQ(record.fileFormat(), Config::ZIP);
    EXPECT_TRUE(record.isMandatory());
    EXPECT_EQ(record.fileSize(), 4096u);
    EXPECT_EQ(record.downloadTotalSize(), 0u);
    EXPECT_EQ(record.downloadedSize(), 0u);
    EXPECT_FALSE(record.isDownloadComplete());
}

// Return code 1900 makes the status kStatusAPIError with exactly one error, code 1900. The same
// body with HTTP status 503 gives kStatusHttpError instead.
TEST_F(UpdateAPITest, ErrorRepliesKeepTheBaseStatus) {
    qvTEST::HttpReply reply;
    reply.body = R"({"return_code": {"1900": "No update"}, "data": {}})";
    serveUpdateReply(reply);
    UpdateAPI noUpdate("3.13.41", "", "");
    noUpdate.perform();
    EXPECT_EQ(noUpdate.statusCode(), qvAPI::kStatusAPIError);
    ASSERT_EQ(noUpdate.errors().size(), 1u);
    EXPECT_EQ(noUpdate.errors()[0].code, 1900);
    EXPECT_FALSE(noUpdate.isUpdateAvailable());

    // Only the HTTP status changes; the body stays the same, so the difference in status comes
    // from the 503 alone.
    reply.status = 503;
    serveUpdateReply(reply);
    UpdateAPI unavailable("3.13.41", "", "");
    unavailable.perform();
    EXPECT_EQ(unavailable.statusCode(), qvAPI::kStatusHttpError);
}

}  // namespace
