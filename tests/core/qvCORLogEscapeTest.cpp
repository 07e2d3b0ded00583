// The escape of log text, and the macros and boundaries that apply it: no text starts a line of
// its own or changes how its line reads, in any log of ours.
#include "qvCORLogEscape.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvTESTLogCapture.h"

namespace {

using qvCOR::escapedLogText;

// One row of the table: name becomes the test's suffix, text is the input, and logged is the exact
// result escapedLogText must give for it.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string logged;
};

// Each row goes through every check of NoTextStartsALineOrHidesWhatItIs, so a row also checks that
// the escape is idempotent and that the size, per-character and head functions agree with it. The
// row with the embedded NUL uses the (pointer, length) constructor because a plain literal would
// end at the NUL.
const EscapeCase kEscapeCases[] = {
    {"plain text passes", "Launching \"/opt/q/bin/x\" 42 a&b", "Launching \"/opt/q/bin/x\" 42 a&b"},
    {"empty", "", ""},
    {"a forged line after LF",
     "/tmp/x\n2026-12-15 07:00:00,000 [0x7f00] FATAL os - forged",
     "/tmp/x\\n2026-12-15 07:00:00,000 [0x7f00] FATAL os - forged"},
    {"CR LF and a lone CR", "a\r\nb\rc", "a\\r\\nb\\rc"},
    {"tab is kept", "\tAdapter Name: \teth0", "\tAdapter Name: \teth0"},
    {"escape sequence of a terminal", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
    {"NUL and the other C0 controls", std::string("a\0b\x01\x0b\x0c\x1f", 7), "a\\x00b\\x01\\x0b\\x0c\\x1f"},
    {"DEL", "a\x7f" "b", "a\\x7fb"},
    {"backslash is kept, so an escaped text passes unchanged", "C:\\dir\\n\\x1b", "C:\\dir\\n\\x1b"},
    {"UTF-8 names pass", "Zürich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x94\x92", "Zürich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x94\x92"},
    {"C1 NEL, CSI as code points", "a\xc2\x85" "b\xc2\x9b" "c\xc2\x80\xc2\x9f", "a\\u0085b\\u009bc\\u0080\\u009f"},
    {"first code points after C1 pass", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
    {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c"},
    {"bidirectional overrides", "\xe2\x80\xae" "cod.exe\xe2\x81\xa6\xe2\x80\x8f",
     "\\u202ecod.exe\\u2066\\u200f"},
    {"the Arabic letter mark, a bidirectional mark, between its neighbours", "\xd8\x9b" "exe\xd8\x9c" "gpj\xd8\x9d",
     "\xd8\x9b" "exe\\u061cgpj\xd8\x9d"},
    {"neighbours of the escaped code points pass", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"a lone C1 byte", "a\x85" "b\x9b", "a\\x85b\\x9b"},
    {"a lone continuation byte and a lead byte at the end", "\x80x\xc3", "\\x80x\\xc3"},
    {"overlong forms of LF and slash", "\xc0\x8a\xe0\x80\xaf", "\\xc0\\x8a\\xe0\\x80\\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", "\\xf4\\x90\\x80\\x80\\xf5\\x80"},
    {"a truncated sequence before a line end", "\xe2\x80\nX", "\\xe2\\x80\\nX"},
};

// Has no state of its own; each instance runs with one row of kEscapeCases.
class LogEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscapeTest, NoTextStartsALineOrHidesWhatItIs) {
    const std::string logged = escapedLogText(GetParam().text);
    EXPECT_EQ(logged, GetParam().logged);
    // This check does not depend on the expected text, so a wrong row in the table still cannot
    // let a CR or LF through unnoticed.
    EXPECT_EQ(logged.find_first_of("\r\n"), std::string::npos);
    // The escape is idempotent: an escaped text (a quoted path) passes the macros unchanged.
    EXPECT_EQ(escapedLogText(logged), logged);
    // Its pieces agree with it: the size counted without building it, the text built character
    // by character, a head that holds it all.
    EXPECT_EQ(qvCOR::escapedLogSize(GetParam().text), logged.size());
    // Rebuilds the escape one character at a time. appendEscapedCharacter returns the index where
    // the next character starts, and the loop ends only if every call moves past at.
    std::string pieces;
    for (std::size_t at = 0; at < GetParam().text.size();) at = qvCOR::appendEscapedCharacter(GetParam().text, at, pieces);
    EXPECT_EQ(pieces, logged);
    // The limit equals the full escaped size, so nothing is cut and no "..." is added.
    EXPECT_EQ(qvCOR::escapedLogHead(GetParam().text, logged.size()), logged);
}

// A head is cut between characters and escapes, never within one, and says it was cut.
TEST(LogEscape, AHeadIsCutBetweenEscapes) {
    // most limits the escaped characters kept, and the "..." marker is not counted in it. For
    // "ab\ncd" with 3, "ab" fits, but adding the two-character escape of LF would make 4, so the
    // head is "ab...". With 4 the escape fits exactly. With "\x01\x01" and 7, one four-character
    // escape fits and a second would make 8. A two-byte character needs 3 with the Z before it.
    const struct {
        std::string text;
        std::size_t most;
        std::string head;
    } cases[] = {
        {"ab\ncd", 3, "ab..."},
        {"ab\ncd", 4, "ab\\n..."},
        {"\x01\x01", 7, "\\x01..."},
        {"Z\xc3\xbcrich", 2, "Z..."},
        {"Z\xc3\xbcrich", 3, "Z\xc3\xbc..."},
        {"short", 80, "short"},
    };
    // The loop has no per-row test names, so the streamed text and limit name the failing row.
    for (const auto& c : cases) EXPECT_EQ(qvCOR::escapedLogHead(c.text, c.most), c.head) << c.text << " " << c.most;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_' ("tab is kept" gives "tab_is_kept"). Rows must still differ after this
// mapping, because duplicate names are rejected.
INSTANTIATE_TEST_SUITE_P(Table, LogEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Checks each of the 256 byte values on its own. A lone byte from 0x80 up is not a complete UTF-8
// sequence, so, as in the "a lone C1 byte" row, it must come out escaped and not raw.
TEST(LogEscape, EveryByteValueAloneGivesOneLineOfPrintableASCIIOrItself) {
    for (int value = 0; value < 256; ++value) {
        const std::string logged = escapedLogText(std::string(1, static_cast<char>(value)));
        for (const char c : logged) {
            const auto byte = static_cast<unsigned char>(c);
            // Tab is the only control byte allowed to remain, matching the "tab is kept" row.
            EXPECT_TRUE((byte >= 0x20 && byte < 0x7f) || byte == '\t') << "byte " << value << ": " << logged;
        }
    }
}

// escapeLogText returns a reference to its input when nothing needs escaping, and otherwise to
// scratch filled with the escaped text. Comparing addresses shows no copy was made. Whatever the
// call returns is valid only while both the input and scratch live.
TEST(LogEscape, TheMacrosFormNeedsNoCopyForPlainText) {
    std::string scratch;
    const std::string plain = "VPNService: Requesting Perform Update...";
    EXPECT_EQ(&qvCOR::escapeLogText(plain, scratch), &plain);
    const std::string broken = "a\nb";
    EXPECT_EQ(&qvCOR::escapeLogText(broken, scratch), &scratch);
    EXPECT_EQ(scratch, "a\\nb");
}

// Whatever a statement is made of, the recorded message is escaped: the layout and the appender
// the configuration chooses never see a raw line end of ours.
TEST(LogEscape, EveryLevelOfTheMacrosAndTheWorkerBoundaryEscape) {
    // Collects the records that the loggers emit while it exists, and read back through records().
    qvTEST::LogCapture log;
    const ::log4cxx::LoggerPtr root = ::log4cxx::Logger::getRootLogger();
    // The root level is saved, raised to TRACE so all six macros emit, and restored before the
    // ASSERT. A failing ASSERT would then still leave the level as it was.
    const ::log4cxx::LevelPtr level = root->getLevel();
    root->setLevel(::log4cxx::Level::getTrace());
    const std::string forged = "x\n2026-12-15 07:00:00,000 [0x7f00] FATAL os - forged";
    QV_LOG_TRACE(qvCOR::kLog, "trace " << forged);
    QV_LOG_DEBUG(qvCOR::kLog, "debug " << forged);
    QV_LOG_INFO(qvCOR::kLog, "info " << forged);
    QV_LOG_WARN(qvCOR::kLog, "warn " << forged);
    QV_LOG_ERROR(qvCOR::kLog, "error " << forged);
    QV_LOG_FATAL(qvCOR::kLog, "fatal " << forged);
    // The thrown exception is caught, and its what() is logged at ERROR after the label and ": ",
    // escaped as well. This is the seventh record.
    qvCOR::logAndContinue(qvCOR::kLog, "Serving a peer", [&] { throw std::runtime_error(forged); });
    root->setLevel(level);
    const auto records = log.records();
    // An ASSERT, so that records[6] below is never read out of range.
    ASSERT_EQ(records.size(), 7u);
    for (const auto& record : records) {
        EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message;
        // The escaped line break must be present, which shows the forged text was kept visible and
        // not dropped.
        EXPECT_NE(record.message.find("x\\n2026-12-15"), std::string::npos) << record.message;
    }
    EXPECT_EQ(records[6].level, "ERROR");
    EXPECT_EQ(records[6].message, "Serving a peer: " + escapedLogText(forged));
}

}  // namespace
