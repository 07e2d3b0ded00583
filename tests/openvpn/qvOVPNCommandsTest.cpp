// The management commands and the model types: how each command turns OpenVPN's reply into
// completion, failure and the value of its future, and the state names.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "qvOVPNCommandEnableLogging.h"
#include "qvOVPNCommandEnableState.h"
#include "qvOVPNCommandPassword.h"
#include "qvOVPNCommandQuit.h"
#include "qvOVPNCommandSignal.h"
#include "qvOVPNCommandUsername.h"
#include "qvOVPNModelException.h"
#include "qvOVPNModelState.h"
#include "qvTESTLogCapture.h"

using namespace qvOVPN;

namespace {

// Maps a case's kind name to a fresh command: "signal" gives a SIGTERM signal and "state" the
// state switch set on. Any other name, "log" included, gives the logging switch set on, so a
// mistyped kind quietly tests logging.
std::shared_ptr<Command::PromisedCommand> makePromised(const std::string& kind) {
    if (kind == "signal") return std::make_shared<Command::Signal>(Command::Signal::Term);
    if (kind == "state") return std::make_shared<Command::EnableState>(true);
    return std::make_shared<Command::EnableLogging>(true);
}

// One row of the table: which command to build, the single line fed to it, and whether that line
// must complete it, fail it and settle its future.
struct ReplyCase {
    const char* command;  // "signal", "state" or "log"
    const char* reply;
    bool complete;
    bool failed;
    int futureValue;  // 1 true, 0 false, -1 not ready
};

class PromisedCommandReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PromisedCommandReply, GivesCompletionAndFutureValue) {
    const ReplyCase& c = GetParam();
    auto command = makePromised(c.command);
    command->processLine(c.reply);
    EXPECT_EQ(command->isComplete(), c.complete);
    EXPECT_EQ(command->hasFailed(), c.failed);
    auto future = command->future();
    // A zero wait polls the future without blocking, so a command still waiting for its reply
    // reads as not ready instead of hanging the test.
    const bool ready = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // A negative value means the line must leave the future unset; otherwise it must hold true for
    // 1 and false for 0.
    if (c.futureValue < 0) {
        EXPECT_FALSE(ready);
    } else {
        ASSERT_TRUE(ready);
        EXPECT_EQ(future.get(), c.futureValue == 1);
    }
}

// A reply counts only if it starts exactly with "SUCCESS: " (true) or "ERROR: " (failed, false).
// The rows after the note miss that prefix by one detail each (no blank, lower case, a leading
// blank, END, empty) and leave the command open.
INSTANTIATE_TEST_SUITE_P(
    Replies, PromisedCommandReply,
    ::testing::Values(ReplyCase{"signal", "SUCCESS: signal SIGTERM thrown", true, false, 1},
                      ReplyCase{"signal", "ERROR: signal 'SIGTERM' is not a known signal type", true, true, 0},
                      ReplyCase{"state", "SUCCESS: real-time state notification set to ON", true, false, 1},
                      ReplyCase{"log", "SUCCESS: real-time log notification set to ON", true, false, 1},
                      ReplyCase{"log", "ERROR: bad", true, true, 0},
                      // Not a reply: the command keeps waiting.
                      ReplyCase{"state", "", false, false, -1},
                      ReplyCase{"state", "SUCCESS:no blank", false, false, -1},
                      ReplyCase{"state", "success: lower case", false, false, -1},
                      ReplyCase{"state", "END", false, false, -1},
                      ReplyCase{"state", " ERROR: leading blank", false, false, -1}));

// For every kind, abort marks the command complete and failed, and its future throws
// Model::Exception "Cancelled" instead of giving a value; ADD_FAILURE catches a future that
// returns normally.
TEST(PromisedCommand, AbortGivesCancelledToTheFuture) {
    for (const char* kind : {"signal", "state", "log"}) {
        auto command = makePromised(kind);
        command->abort();
        EXPECT_TRUE(command->isComplete());
        EXPECT_TRUE(command->hasFailed());
        try {
            command->future().get();
            ADD_FAILURE() << kind << ": no exception";
        } catch (const Model::Exception& e) {
            EXPECT_STREQ(e.what(), "Cancelled");
        }
    }
}

// An abort that comes after the reply has settled the future does not overwrite it: the future
// still gives true.
TEST(PromisedCommand, AbortAfterTheAnswerKeepsTheAnswer) {
    auto command = makePromised("signal");
    command->processLine("SUCCESS: signal SIGTERM thrown");
    command->abort();
    EXPECT_TRUE(command->future().get());
}

// LogCapture records what is logged while it lives. The warning quotes the command's own text and
// the message that follows "ERROR: ".
TEST(PromisedCommand, ErrorReplyIsLoggedWithTheCommandText) {
    qvTEST::LogCapture log;
    Command::Signal command(Command::Signal::Term);
    command.processLine("ERROR: signal not allowed");
    EXPECT_TRUE(log.contains("WARN", "openvpn", "'signal SIGTERM' had error 'signal not allowed'"));
}

TEST(Signal, TextNamesTheSignal) {
    EXPECT_EQ(Command::Signal(Command::Signal::Hup).text(), "signal SIGHUP");
    EXPECT_EQ(Command::Signal(Command::Signal::Term).text(), "signal SIGTERM");
    EXPECT_EQ(Command::Signal(Command::Signal::Usr1).text(), "signal SIGUSR1");
    EXPECT_EQ(Command::Signal(Command::Signal::Usr2).text(), "signal SIGUSR2");
    // A value that is none of the four named signals still gives the "signal " prefix, with an
    // empty name after it.
    EXPECT_EQ(Command::Signal(static_cast<Command::Signal::Value>(7)).text(), "signal ");
}

TEST(Switches, TextsOnAndOff) {
    EXPECT_EQ(Command::EnableState(true).text(), "state on");
    EXPECT_EQ(Command::EnableState(false).text(), "state off");
    EXPECT_EQ(Command::EnableLogging(true).text(), "log on");
    EXPECT_EQ(Command::EnableLogging(false).text(), "log off");
}

TEST(Quit, NeverCompletes) {
    Command::Quit quit;
    EXPECT_EQ(quit.text(), "quit");
    // Quit takes no reply as its own, neither success, error nor empty, so it never reports
    // completion.
    for (const char* line : {"SUCCESS: x", "ERROR: y", ""}) quit.processLine(line);
    EXPECT_FALSE(quit.isComplete());
}

struct QuoteCase {
    const char* value;
    const char* quoted;
};

TEST(Credential, QuotesForOpenVPNsLineParser) {
    // The rule these rows fix: wrap the value in double quotes and put a backslash before each '"'
    // and '\'; blanks, single quotes and tabs pass unchanged. For example, backslash then quote
    // becomes "\\\"", four characters inside the quotes.
    const QuoteCase cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"with blank", "\"with blank\""},
        {"\"starts with quote", "\"\\\"starts with quote\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"'single'", "\"'single'\""},
        {"tab\there", "\"tab\there\""},
        {"\\\"", "\"\\\\\\\"\""},
    };
    for (const QuoteCase& c : cases) EXPECT_EQ(Command::quoteCredential(c.value), c.quoted) << c.value;
}

TEST(Credential, TextsCarryTheQuotedValue) {
    // Each credential text is its keyword and 'Auth' followed by the value quoted as above; the
    // password's inner quote gains a backslash.
    EXPECT_EQ(Command::Username("jo doe").text(), "username 'Auth' \"jo doe\"");
    EXPECT_EQ(Command::Password("p\"w").text(), "password 'Auth' \"p\\\"w\"");
}

// What OpenVPN 2.6 cannot take: a word of more than 256 bytes (it answers by quoting it), a line
// break (it would start a command) and any other control character (dropped unsaid). The
// refusal and the exception quote nothing of the value.
TEST(Credential, WhatOpenVPNCannotTakeIsRefused) {
    // Builds count copies of a two-byte UTF-8 sequence, so 128 copies make exactly 256 bytes and
    // one more "a" makes 257.
    const auto eAcute = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "\xc3\xa9";
        return text;
    };
    struct Case {
        const char* name;
        std::string value;
        // An empty fragment marks a value that must be accepted; otherwise it is a piece the
        // refusal text must contain.
        const char* refusal;  // a part of the refusal; "" when taken
    };
    // The 256-byte limit applies to the raw value, not the quoted one: 256 quotes pass even though
    // escaping turns them into 512 characters.
    const Case cases[] = {
        {"line feed", "a\nquit", "control character"},
        {"carriage return", "a\r", "control character"},
        {"NUL", std::string("a\0b", 3), "control character"},
        {"a command after a line end", "\r\nsignal SIGTERM", "control character"},
        {"tab", "pass\tword", "control character"},
        {"escape", "pass\x1bword", "control character"},
        {"DEL", "pass\x7fword", "control character"},
        {"257 bytes", std::string(257, 'p'), "longer than the 256 bytes OpenVPN takes"},
        // OpenVPN counts bytes: 129 characters of UTF-8 are too many, 128 are not.
        {"257 bytes of UTF-8", eAcute(128) + "a", "longer than the 256 bytes OpenVPN takes"},
        {"256 bytes", std::string(256, 'p'), ""},
        {"256 bytes of UTF-8", eAcute(128), ""},
        {"256 quotes, escaped to 512", std::string(256, '"'), ""},
        {"blanks, quotes and backslashes", "ok \"\\ '", ""},
        {"UTF-8 and other high bytes", "p\xc3\xa9ss\xff", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = Command::credentialRefusal(c.value);
        // credentialAcceptable must agree with credentialRefusal: it is true exactly when the
        // refusal is empty.
        EXPECT_EQ(Command::credentialAcceptable(c.value), *c.refusal == '\0');
        if (*c.refusal == '\0') {
            EXPECT_EQ(refusal, "");
            EXPECT_NO_THROW(Command::Username{c.value});
            EXPECT_NO_THROW(Command::Password{c.value});
            continue;
        }
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        try {
            Command::Password password(c.value);
            ADD_FAILURE() << "taken";
        } catch (const Model::Exception& error) {
            // The exception text is "The password " followed by the refusal, so the refusal must
            // read on from a subject and contain none of the value.
            EXPECT_EQ(std::string(error.what()), "The password " + refusal);
        }
        // The user name is refused by the same check, so its constructor throws as well.
        EXPECT_THROW(Command::Username{c.value}, Model::Exception);
    }
}

TEST(Credential, ErrorReplyLogsNoSecret) {
    qvTEST::LogCapture log;
    Command::Password password("s3cret-value");
    Command::Username username("secret-user");
    // Error replies complete and fail both credentials. The logged command text stands "[...]" in
    // place of the quoted value, so neither secret reaches any captured message.
    password.processLine("ERROR: password not needed");
    username.processLine("ERROR: username not needed");
    EXPECT_TRUE(password.isComplete() && password.hasFailed());
    EXPECT_TRUE(username.isComplete() && username.hasFailed());
    EXPECT_TRUE(log.contains("WARN", "openvpn", "'password 'Auth' [...]' had error 'password not needed'"));
    EXPECT_TRUE(log.contains("WARN", "openvpn", "'username 'Auth' [...]' had error 'username not needed'"));
    EXPECT_FALSE(log.anyMessageContains("s3cret-value"));
    EXPECT_FALSE(log.anyMessageContains("secret-user"));
}

TEST(State, DisplayNames) {
    const char* names[] = {"Connecting", "TCPConnect", "Wait", "Auth", "GetConfig", "AssignIP",
                           "AddRoutes", "Connected", "ReconnectingRestart", "ReconnectingInitInstance",
                           "Exiting", "<unknown>"};
    // Values 0 through 11 map in order to these names, and value 11 itself reads "<unknown>".
    for (int value = 0; value < 12; ++value) {
        EXPECT_EQ(Model::State::toString(static_cast<Model::State::Value>(value)), names[value]);
    }
    // Values outside that range on either side, such as 12 and -1, also give "<unknown>".
    EXPECT_EQ(Model::State::toString(static_cast<Model::State::Value>(12)), "<unknown>");
    EXPECT_EQ(Model::State::toString(static_cast<Model::State::Value>(-1)), "<unknown>");
}

TEST(State, FromOpenVPNsNames) {
    using namespace Model::State;
    const struct {
        const char* name;
        const char* reason;
        Value value;
    } cases[] = {
        {"CONNECTING", "", Connecting},       {"TCP_CONNECT", "", TCPConnect},
        {"WAIT", "", Wait},                   {"AUTH", "", Auth},
        {"GET_CONFIG", "", GetConfig},        {"ASSIGN_IP", "", AssignIP},
        {"ADD_ROUTES", "", AddRoutes},        {"CONNECTED", "SUCCESS", Connected},
        {"RECONNECTING", "init_instance", ReconnectingInitInstance},
        {"RECONNECTING", "SIGUSR1", ReconnectingRestart},
        {"RECONNECTING", "", ReconnectingRestart},
        {"EXITING", "SIGTERM", Exiting},      {"connected", "", Unknown},
        {"RESOLVE", "", Unknown},             {"", "", Unknown},
    };
    // Names are matched case-sensitively, and only RECONNECTING looks at the reason:
    // "init_instance" gives ReconnectingInitInstance, while any other reason, empty included,
    // gives ReconnectingRestart. Names not in the list, such as RESOLVE, lower case or empty, give
    // Unknown.
    for (const auto& c : cases) EXPECT_EQ(fromString(c.name, c.reason), c.value) << c.name << "," << c.reason;
}

}  // namespace
