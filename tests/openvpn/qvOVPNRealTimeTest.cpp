// Parsing of OpenVPN's real-time messages and log lines, and the level each log line gets.
#include <gtest/gtest.h>

#include "qvOVPNLog.h"
#include "qvOVPNModelLogLine.h"
#include "qvOVPNRealTime.h"
#include "qvTESTLogCapture.h"

using namespace qvOVPN;

namespace {

// The leading '>' is dropped, the name runs to the first colon and the text keeps everything after
// it, later colons included, as in "Verification Failed: 'Auth'". A line with no colon gives
// NoDelimiter, a colon straight after '>' gives NoName, and in both cases name and text end up
// empty.
TEST(RealTimeSplit, NameAndTextAtTheFirstColon) {
    const struct {
        const char* line;
        RealTime::SplitResult result;
        const char* name;
        const char* text;
    } cases[] = {
        {">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info", RealTime::SplitResult::Ok,
         "INFO", "OpenVPN Management Interface Version 5 -- type 'help' for more info"},
        {">PASSWORD:Verification Failed: 'Auth'", RealTime::SplitResult::Ok, "PASSWORD",
         "Verification Failed: 'Auth'"},
        {">STATE:", RealTime::SplitResult::Ok, "STATE", ""},
        {">BYTECOUNT:1,2", RealTime::SplitResult::Ok, "BYTECOUNT", "1,2"},
        {">HOLD", RealTime::SplitResult::NoDelimiter, "", ""},
        {">", RealTime::SplitResult::NoDelimiter, "", ""},
        {">:text", RealTime::SplitResult::NoName, "", ""},
    };
    for (const auto& c : cases) {
        // The strings are fresh for each case, so an empty expectation on a failed split is
        // checked against the call's own output and not against the previous case.
        std::string name, text;
        EXPECT_EQ(RealTime::split(c.line, name, text), c.result) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(text, c.text) << c.line;
    }
    // These cases show that a line counts as real-time when its first character is '>', even with
    // nothing after it. A '>' later in the line, as in a command reply, does not count.
    EXPECT_TRUE(RealTime::isRealTime(">X"));
    EXPECT_FALSE(RealTime::isRealTime(""));
    EXPECT_FALSE(RealTime::isRealTime("SUCCESS: >"));
}

// Matching is case-sensitive: "need" in lower case is Other. Only a Need for the 'Auth' realm is
// NeedAuth, yet a Verification Failed for any realm is VerificationFailed. The username and
// password flags follow the words after the realm, so a bare "Need 'Auth'" asks for neither.
TEST(RealTimePassword, RequestKinds) {
    using Kind = RealTime::PasswordRequest::Kind;
    const struct {
        const char* text;
        Kind kind;
        bool username;
        bool password;
    } cases[] = {
        {"Need 'Auth' username/password", Kind::NeedAuth, true, true},
        {"Need 'Auth' password", Kind::NeedAuth, false, true},
        {"Need 'Auth' username/password SC:1,Enter PIN", Kind::NeedAuth, true, true},
        {"Need 'Auth'", Kind::NeedAuth, false, false},
        {"Verification Failed: 'Auth'", Kind::VerificationFailed, false, false},
        {"Verification Failed: 'Auth' ['AUTH_FAILED,expired']", Kind::VerificationFailed, false, false},
        {"Verification Failed: 'Private Key'", Kind::VerificationFailed, false, false},
        {"Need 'Private Key' password", Kind::Other, false, false},
        {"Auth-Token:abcdef", Kind::Other, false, false},
        {"need 'Auth' username/password", Kind::Other, false, false},
    };
    for (const auto& c : cases) {
        const RealTime::PasswordRequest request = RealTime::parsePasswordRequest(c.text);
        EXPECT_EQ(request.kind, c.kind) << c.text;
        EXPECT_EQ(request.wantsUsername, c.username) << c.text;
        EXPECT_EQ(request.wantsPassword, c.password) << c.text;
    }
}

// Everything after the colon is replaced by "[...]", as with the token here. Text without a colon
// passes unchanged.
TEST(RealTimePassword, LogSafeTextHidesWhatFollowsTheColon) {
    EXPECT_EQ(RealTime::logSafePasswordText("Auth-Token:secret-token"), "Auth-Token:[...]");
    EXPECT_EQ(RealTime::logSafePasswordText("Need 'Private Key' password"), "Need 'Private Key' password");
}

// The second comma field names the state and is matched with case, so "connected" is Unknown.
// Three fields are too few and five are enough, and any fields past that are accepted. For
// RECONNECTING, the third field chooses the state: init_instance maps to ReconnectingInitInstance
// and SIGUSR1 to ReconnectingRestart.
TEST(RealTimeState, Records) {
    using Model::State::Value;
    const struct {
        const char* text;
        RealTime::StateResult result;
        Value value;
    } cases[] = {
        {"1700000000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1", RealTime::StateResult::Ok, Model::State::Connected},
        {"1700000000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,", RealTime::StateResult::Ok,
         Model::State::Connected},
        {"1700000000,RECONNECTING,init_instance,,", RealTime::StateResult::Ok,
         Model::State::ReconnectingInitInstance},
        {"1700000000,RECONNECTING,SIGUSR1,,", RealTime::StateResult::Ok, Model::State::ReconnectingRestart},
        {"1700000000,EXITING,auth-failure,,,,,", RealTime::StateResult::Ok, Model::State::Exiting},
        {"1700000000,AUTH,,,", RealTime::StateResult::Ok, Model::State::Auth},
        {"1700000000,CONNECTED,SUCCESS", RealTime::StateResult::TooFewFields, Model::State::Unknown},
        {"", RealTime::StateResult::TooFewFields, Model::State::Unknown},
        {"1700000000,connected,SUCCESS,,", RealTime::StateResult::Unknown, Model::State::Unknown},
        {"1700000000,RESOLVE,,,", RealTime::StateResult::Unknown, Model::State::Unknown},
    };
    for (const auto& c : cases) {
        // Preset to Unknown, so a failed parse is expected to leave or set the value at Unknown.
        Value value = Model::State::Unknown;
        EXPECT_EQ(RealTime::parseState(c.text, value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Time, flags and message split at the first two commas, and the message keeps any later commas.
// The time takes one optional sign and digits with no blanks, and must fit int64: INT64_MAX
// passes, one more fails. Unknown flag letters are ignored, so "FNIWDxz" gives 1|2|4|8|16 = 31. On
// failure, time and flags are 0 and the message is empty.
TEST(LogLine, Parsing) {
    const struct {
        const char* text;
        bool ok;
        int64_t time;
        uint32_t flags;
        const char* message;
    } cases[] = {
        {"1700000000,I,Initialization Sequence Completed", true, 1700000000, 4, "Initialization Sequence Completed"},
        {"1,W,a, b,c ,d", true, 1, 8, "a, b,c ,d"},
        {"1,,no flags", true, 1, 0, "no flags"},
        {"1,NW,two flags", true, 1, 2 | 8, "two flags"},
        {"1,FNIWDxz,all", true, 1, 31, "all"},
        {"1,i,lower case letters carry no flag", true, 1, 0, "lower case letters carry no flag"},
        {"-5,D,negative time", true, -5, 16, "negative time"},
        {"+5,D,plus sign", true, 5, 16, "plus sign"},
        {"1,I,trailing comma,", true, 1, 4, "trailing comma,"},
        {"1,I,", true, 1, 4, ""},
        {"9223372036854775807,I,max", true, INT64_MAX, 4, "max"},
        {"1,I", false, 0, 0, ""},
        {"", false, 0, 0, ""},
        {"abc,I,letters", false, 0, 0, ""},
        {" 1,I,leading blank", false, 0, 0, ""},
        {"1 ,I,trailing blank", false, 0, 0, ""},
        {",I,empty time", false, 0, 0, ""},
        {"-,I,sign only", false, 0, 0, ""},
        {"+-1,I,two signs", false, 0, 0, ""},
        {"9223372036854775808,I,too large", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        bool ok = false;
        // Success comes back through ok rather than an exception, so the fields are checked on
        // failing lines too.
        const Model::Log::Line line(c.text, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(line.time, c.time) << c.text;
        EXPECT_EQ(line.flags, c.flags) << c.text;
        EXPECT_EQ(line.message, c.message) << c.text;
    }
}

// Each upper-case letter is one bit, which lets Parsing OR them together. Any other character,
// lower case included, gives 0.
TEST(LogLine, FlagLetters) {
    EXPECT_EQ(Model::Log::flagForLetter('F'), 1u);
    EXPECT_EQ(Model::Log::flagForLetter('N'), 2u);
    EXPECT_EQ(Model::Log::flagForLetter('I'), 4u);
    EXPECT_EQ(Model::Log::flagForLetter('W'), 8u);
    EXPECT_EQ(Model::Log::flagForLetter('D'), 16u);
    EXPECT_EQ(Model::Log::flagForLetter('f'), 0u);
    EXPECT_EQ(Model::Log::flagForLetter(','), 0u);
}

// In a CMD echo of username or password, everything after the word up to the closing quote becomes
// "[...]", whichever quotes the realm uses. Other commands and plain messages are left alone.
TEST(LogLine, CredentialEchoIsMasked) {
    using Model::Log::maskCredentialEcho;
    EXPECT_EQ(maskCredentialEcho("MANAGEMENT: CMD 'username \"Auth\" jo doe'"), "MANAGEMENT: CMD 'username [...]'");
    EXPECT_EQ(maskCredentialEcho("MANAGEMENT: CMD 'username 'Auth' \"x\"'"), "MANAGEMENT: CMD 'username [...]'");
    EXPECT_EQ(maskCredentialEcho("MANAGEMENT: CMD 'password [...]'"), "MANAGEMENT: CMD 'password [...]'");
    EXPECT_EQ(maskCredentialEcho("MANAGEMENT: CMD 'state on'"), "MANAGEMENT: CMD 'state on'");
    EXPECT_EQ(maskCredentialEcho("Initialization Sequence Completed"), "Initialization Sequence Completed");
    // OpenVPN's answer to a word too long for its parser quotes the word (a credential too):
    // as a reply line, as a LOG message, and as a line of its own output.
    const std::string tooLong = "Options error: Parameter at TCP:0 is too long (256 chars max): ";
    // A 255-character word, standing in for a credential, which is quoted after the message's
    // final colon and space.
    const std::string secret(255, 's');
    // The quoted word is masked wherever the message sits in the line: after "ERROR: ", inside a
    // >LOG record, or after a timestamp.
    EXPECT_EQ(maskCredentialEcho("ERROR: " + tooLong + secret), "ERROR: " + tooLong + "[...]");
    EXPECT_EQ(maskCredentialEcho(">LOG:1700000000,N," + tooLong + secret), ">LOG:1700000000,N," + tooLong + "[...]");
    EXPECT_EQ(maskCredentialEcho("2026-01-01 10:00:00 " + tooLong + secret), "2026-01-01 10:00:00 " + tooLong + "[...]");
    EXPECT_EQ(maskCredentialEcho("2026-01-01 10:00:00 MANAGEMENT: CMD 'username 'Auth' \"" + secret + "\"'"),
              "2026-01-01 10:00:00 MANAGEMENT: CMD 'username [...]'");
    // Masked once or twice, the same.
    for (const std::string& line : {"ERROR: " + tooLong + secret, std::string("MANAGEMENT: CMD 'username x'")}) {
        // Masking is idempotent: an already masked "[...]" is not masked again or altered.
        EXPECT_EQ(maskCredentialEcho(maskCredentialEcho(line)), maskCredentialEcho(line));
    }
    // A line that only looks like it in part stays as it is.
    EXPECT_EQ(maskCredentialEcho("the queue is too long (3 items)"), "the queue is too long (3 items)");
}

// The level comes from the first flag in the order F, N, I, W, D, not from the letter order in the
// text: "DF" gives FATAL and "IW" gives INFO. A line with no recognised flag gets DEBUG.
TEST(LogWriter, LevelFromTheFirstFlagInOrder) {
    const struct {
        const char* flags;
        const char* level;
    } cases[] = {{"F", "FATAL"}, {"N", "ERROR"}, {"I", "INFO"},  {"W", "WARN"}, {"D", "DEBUG"},
                 {"", "DEBUG"},  {"x", "DEBUG"}, {"NW", "ERROR"}, {"IW", "INFO"}, {"WD", "WARN"},
                 {"DF", "FATAL"}};
    for (const auto& c : cases) {
        // A capture per case, so exactly one record means this case's line was logged once.
        qvTEST::LogCapture log;
        bool ok = false;
        // A message of its own for each: alike lines would be folded (qvCORLogBudget.h).
        const std::string message = std::string("message of '") + c.flags + "', with comma";
        const Model::Log::Line line(std::string("1700000000,") + c.flags + "," + message, ok);
        ASSERT_TRUE(ok);
        qvOVPN::log(line);
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.flags;
        EXPECT_EQ(records[0].level, c.level) << c.flags;
        EXPECT_EQ(records[0].logger, "<openvpn>");
        // The record holds only the message part of the line, without the time and flags, and
        // keeps its comma.
        EXPECT_EQ(records[0].message, message);
    }
}

}  // namespace
