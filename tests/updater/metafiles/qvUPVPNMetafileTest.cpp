// Metafiles: the writer's gzip stream and lines, the parser's emissions for hand-made texts,
// the handlers' answers steering the parse, and files that are missing, not gzip or cut off.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <sstream>

#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvUPVPNMetafileParser.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNTestPackage.h"

namespace {

using qvUP::VPN::MetafileParser;
using qvUP::VPN::MetafileWriter;
using Result = MetafileParser::ParseResult;

using qvUPTest::gzip;

// Reverses qvUPTest::gzip by reading the whole decompressed stream into a string, so the writer's
// packed bytes can be compared as text.
std::string gunzip(const std::string& packed) {
    std::istringstream in(packed);
    boost::iostreams::filtering_istream unpacked;
    unpacked.push(boost::iostreams::gzip_decompressor());
    unpacked.push(in);
    std::ostringstream text;
    boost::iostreams::copy(unpacked, text);
    return text.str();
}

// Every emission of a parse, in order: "line 1: text", "comment: text", "fields: a,b", "finished: n".
class Recorder {
public:
    // Hooks all four parser signals. Each line, comment or fields handler logs its event, then
    // returns the answer set for that emission's number.
    explicit Recorder(MetafileParser& parser) {
        parser.connectLine([this](uint32_t n, const std::string& text) {
            events.push_back("line " + std::to_string(n) + ": " + text);
            return answer("line");
        });
        parser.connectComment([this](const std::string& text) {
            events.push_back("comment: " + text);
            return answer("comment");
        });
        parser.connectFields([this](const std::vector<std::string>& fields) {
            std::string joined;
            // Fields are joined with commas, so empty ones show up as neighbouring commas: {"key",
            // "", "value"} becomes "key,,value".
            for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
            events.push_back("fields: " + joined);
            return answer("fields");
        });
        // The result is printed as a number: ParseOk shows 0, ParseError 1, StopParsing 128, and
        // both together 129.
        parser.connectFinished([this](Result result) { events.push_back("finished: " + std::to_string(result)); });
    }

    // Answers for the n-th emission of a signal ("fields 2" for the second fields emission).
    std::map<std::string, Result> answers;
    std::vector<std::string> events;

private:
    Result answer(const std::string& signal) {
        const int n = ++counts_[signal];
        const auto found = answers.find(signal + " " + std::to_string(n));
        return found == answers.end() ? MetafileParser::ParseOk : found->second;
    }
    std::map<std::string, int> counts_;
};

// file() always writes the gzip of the given text under the same name, "meta", in the test's temp
// folder.
class MetafileTest : public qvTEST::TempFolderTest {
protected:
    boost::filesystem::path file(const std::string& text) const { return temp.write("meta", gzip(text)); }
};

// The writer creates the missing folders a and b. An empty field still gets its separators
// ("key||value"), and a bare endLine() writes an empty line. The unended "not ended" field is
// absent from the first save.
TEST_F(MetafileTest, WrittenLinesReadBackAsTheyWereBuilt) {
    const auto path = temp.path() / "a" / "b" / "IPA";
    MetafileWriter writer(path);
    writer.addField("key").addField("").addField("value").endLine();
    writer.endLine();
    writer.addField("port").addField("50123").endLine();
    writer.addField("not ended");
    ASSERT_TRUE(writer.save());
    const std::string packed = qvTEST::TempFolder::read(path);
    EXPECT_EQ(gunzip(packed), "key||value\n\nport|50123\n");
    // gzip member: deflate, no name or comment flags, modification time 0
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(packed.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));

    MetafileParser parser(path);
    Recorder recorder(parser);
    EXPECT_EQ(parser.parse(), MetafileParser::ParseOk);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"line 1: key||value", "fields: key,,value", "line 2: ",
                                                         "line 3: port|50123", "fields: port,50123", "finished: 0"}));
    // The lines stay: a second save writes them all again.
    MetafileWriter copy = writer;
    copy.addField("more").endLine();
    ASSERT_TRUE(writer.save());
    EXPECT_EQ(gunzip(qvTEST::TempFolder::read(path)), "key||value\n\nport|50123\nnot ended|more\n");
}

// Saving with no lines gives an empty gzip text. The parser treats that as ParseError and emits
// only finished.
TEST_F(MetafileTest, AWriterWithoutLinesSavesAnEmptyTextThatParsesAsAnError) {
    const auto path = temp.path() / "empty";
    ASSERT_TRUE(MetafileWriter(path).save());
    EXPECT_EQ(gunzip(qvTEST::TempFolder::read(path)), "");
    MetafileParser parser(path);
    Recorder recorder(parser);
    EXPECT_EQ(parser.parse(), MetafileParser::ParseError);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"finished: 1"});
}

// A NUL would cut the field short for a reader of C strings (the installer reads the IPA).
TEST_F(MetafileTest, FieldsThatWouldChangeTheRecordsAreRefused) {
    // The length argument is needed for the strings holding '\0', since a const char* constructor
    // would stop at the NUL and drop the rest.
    for (const std::string& field : {std::string("a|b"), std::string("a#b"), std::string("a\rb"), std::string("a\nb"),
                                     std::string("a\0b", 3), std::string("\0", 1)}) {
        // Prints the field with its escapes, so a failure shows which control character was
        // refused.
        SCOPED_TRACE(testing::PrintToString(field));
        const auto path = temp.path() / "refused";
        qvTEST::LogCapture log;
        MetafileWriter writer(path);
        writer.addField("key").addField(field).endLine();
        EXPECT_FALSE(writer.save());
        // A refused field writes no file at all, not even a partial one.
        EXPECT_FALSE(boost::filesystem::exists(path));
        EXPECT_TRUE(log.contains("ERROR", "vpn-updater", "Metafile field refused"));
    }
}

TEST_F(MetafileTest, AFolderThatCannotBeMadeFailsTheSave) {
    // A plain file sits where the folder "plain" would have to be made, so creating the folders
    // fails and save() returns false.
    temp.write("plain", "a file where a folder should be");
    qvTEST::LogCapture log;
    MetafileWriter writer(temp.path() / "plain" / "IPA");
    writer.addField("k").endLine();
    EXPECT_FALSE(writer.save());
    EXPECT_TRUE(log.contains("ERROR", "vpn-updater", "Error trying to create "));
}

// Leading and trailing blanks and CR are trimmed from the line, and the comment is trimmed too.
// Fields keep their inner blanks. The comment is emitted before the fields, and a '#' cuts even
// inside a field: "key|va#lue|x" gives comment "lue|x" and fields key,va.
TEST_F(MetafileTest, TheParserTrimsSplitsAndSeparatesComments) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"record and comment", " \t a|b  #  a note \r\n",
         {"line 1: a|b  #  a note", "comment: a note", "fields: a,b", "finished: 0"}},
        {"comment only", "# only a comment\n", {"line 1: # only a comment", "comment: only a comment", "finished: 0"}},
        {"fields keep inner blanks", "a | b||\n", {"line 1: a | b||", "fields: a , b,,", "finished: 0"}},
        {"a field holding # is cut", "key|va#lue|x\n", {"line 1: key|va#lue|x", "comment: lue|x", "fields: key,va", "finished: 0"}},
        {"crlf like lf", "a\r\nb\r\n", {"line 1: a", "fields: a", "line 2: b", "fields: b", "finished: 0"}},
        {"last line without line feed", "a\nb", {"line 1: a", "fields: a", "line 2: b", "fields: b", "finished: 0"}},
        {"blank line", "\n   \n", {"line 1: ", "line 2: ", "finished: 0"}},
    };
    for (const Case& c : cases) {
        MetafileParser parser(file(c.text));
        Recorder recorder(parser);
        parser.parse();
        EXPECT_EQ(recorder.events, c.events) << c.name;
    }
}

// Every case parses "a|b # one", "c|d # two" and "e". SkipLine drops what remains of that line,
// and StopParsing ends the parse right away. A ParseError without StopParsing leaves the result
// ParseOk, while other bits such as 0x40 pass through to it.
TEST_F(MetafileTest, AnswersSteerTheParse) {
    const std::string text = "a|b # one\nc|d # two\ne\n";
    struct Case {
        const char* name;
        std::map<std::string, Result> answers;
        Result result;
        std::vector<std::string> events;
    };
    // OR-ing two enumerators yields an int, so combined answers are cast back to Result.
    const auto bits = [](uint32_t value) { return static_cast<Result>(value); };
    const Case cases[] = {
        {"skip from line", {{"line 1", MetafileParser::SkipLine}}, MetafileParser::ParseOk,
         {"line 1: a|b # one", "line 2: c|d # two", "comment: two", "fields: c,d", "line 3: e", "fields: e", "finished: 0"}},
        {"skip from comment", {{"comment 2", MetafileParser::SkipLine}}, MetafileParser::ParseOk,
         {"line 1: a|b # one", "comment: one", "fields: a,b", "line 2: c|d # two", "comment: two", "line 3: e",
          "fields: e", "finished: 0"}},
        {"stop from fields", {{"fields 1", bits(MetafileParser::StopParsing | MetafileParser::ParseError)}},
         bits(MetafileParser::StopParsing | MetafileParser::ParseError),
         {"line 1: a|b # one", "comment: one", "fields: a,b", "finished: 129"}},
        {"stop from comment", {{"comment 2", MetafileParser::StopParsing}}, MetafileParser::StopParsing,
         {"line 1: a|b # one", "comment: one", "fields: a,b", "line 2: c|d # two", "comment: two", "finished: 128"}},
        {"an earlier error is not in the result", {{"fields 1", MetafileParser::ParseError}}, MetafileParser::ParseOk,
         {"line 1: a|b # one", "comment: one", "fields: a,b", "line 2: c|d # two", "comment: two", "fields: c,d",
          "line 3: e", "fields: e", "finished: 0"}},
        {"other bits pass to the result", {{"fields 3", bits(0x40)}}, bits(0x40),
         {"line 1: a|b # one", "comment: one", "fields: a,b", "line 2: c|d # two", "comment: two", "fields: c,d",
          "line 3: e", "fields: e", "finished: 64"}},
    };
    // Each case gets a fresh parser and recorder, so the emission counts start again at 1.
    for (const Case& c : cases) {
        MetafileParser parser(file(text));
        Recorder recorder(parser);
        recorder.answers = c.answers;
        EXPECT_EQ(parser.parse(), c.result) << c.name;
        EXPECT_EQ(recorder.events, c.events) << c.name;
    }
}

// Both fields handlers run and their answers are OR-ed together. calls is 2, not 4, because
// StopParsing ends the parse after line a, before line b is reached.
TEST_F(MetafileTest, TheAnswersOfAllHandlersAreCombined) {
    MetafileParser parser(file("a\nb\n"));
    int calls = 0;
    parser.connectFields([&](const std::vector<std::string>&) { ++calls; return MetafileParser::ParseError; });
    parser.connectFields([&](const std::vector<std::string>&) { ++calls; return MetafileParser::StopParsing; });
    EXPECT_EQ(parser.parse(), static_cast<Result>(MetafileParser::ParseError | MetafileParser::StopParsing));
    EXPECT_EQ(calls, 2);
    // With no handlers connected, nothing sets a bit, so the result is ParseOk.
    EXPECT_EQ(MetafileParser(file("a\n")).parse(), MetafileParser::ParseOk);  // no handler: ParseOk
}

TEST_F(MetafileTest, MissingForeignAndCutFilesEndWithWhatWasRead) {
    // 200 lines of text that hardly compresses, so a damage half-way in the stream leaves the
    // lines before it readable.
    std::string text;
    uint32_t seed = 12345;
    for (int line = 0; line < 200; ++line) {
        for (int i = 0; i < 100; ++i) {
            seed = seed * 1103515245u + 12345u;
            const char c = static_cast<char>('!' + (seed >> 16) % 90);  // '!' to 'z': never '|'
            // Replacing '#' with 'a' keeps every line a single field with no comment, so each of
            // the 200 lines emits exactly one line event.
            text += c == '#' ? 'a' : c;
        }
        text += '\n';
    }
    const std::string packed = gzip(text);
    struct Case {
        const char* name;
        boost::filesystem::path path;
        Result result;
        size_t fewestLines;
        size_t mostLines;
    };
    // Missing, non-gzip and empty files give ParseError with no lines. A stream cut in half, or
    // one followed by 5000 bytes of noise, still ends ParseOk after reading between 1 and 199 of
    // its lines.
    const Case cases[] = {
        {"missing", temp.path() / "none", MetafileParser::ParseError, 0, 0},
        {"not gzip", temp.write("plain", "first|line\n"), MetafileParser::ParseError, 0, 0},
        {"empty file", temp.write("zero", ""), MetafileParser::ParseError, 0, 0},
        {"whole", temp.write("whole", packed), MetafileParser::ParseOk, 200, 200},
        {"cut off", temp.write("cut", packed.substr(0, packed.size() / 2)), MetafileParser::ParseOk, 1, 199},
        {"corrupt tail", temp.write("bad", packed.substr(0, packed.size() / 2) + std::string(5000, '\x55')),
         MetafileParser::ParseOk, 1, 199},
    };
    for (const Case& c : cases) {
        MetafileParser parser(c.path);
        Recorder recorder(parser);
        EXPECT_EQ(parser.parse(), c.result) << c.name;
        size_t lines = 0;
        // rfind with start 0 is a prefix test, so only events beginning "line " are counted.
        for (const std::string& event : recorder.events) lines += event.rfind("line ", 0) == 0 ? 1 : 0;
        EXPECT_GE(lines, c.fewestLines) << c.name;
        EXPECT_LE(lines, c.mostLines) << c.name;
        // Every case, failing ones included, ends with the finished event.
        EXPECT_EQ(recorder.events.back().rfind("finished: ", 0), 0u) << c.name;
    }
}

}  // namespace
