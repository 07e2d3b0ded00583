// The document format: the exact text written, and what the reader accepts and refuses.
#include "qvIONodeKeys.h"
#include "qvIOTestTypes.h"
#include "qvTESTLogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

using namespace qvIOTest;

// Counted's static count is defined once here for this test program.
int qvIOTest::Counted::alive = 0;

namespace {

// One value of one type, for the per-value rules.
template <class T>
struct One {
    // One has a default constructor, plus one taking a ReadInterface that ignores its argument,
    // the same pair the other registered types provide.
    One() = default;
    explicit One(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);
    T value{};
};
// Only the char and bool forms have write and read defined, so only One<char> and One<bool> can be
// registered.
template <>
void One<char>::write(qvIO::WriteContext& out) const { out.writeChar(value); }
template <>
void One<char>::read(qvIO::ReadContext& in) { value = in.readChar(); }
template <>
void One<bool>::write(qvIO::WriteContext& out) const { out.writeBool(value); }
template <>
void One<bool>::read(qvIO::ReadContext& in) { value = in.readBool(); }

// Text is registered under the subscriber id name so that the exact-text test below matches that
// message. The other names are only used by documents in this file.
void registerTestTypes(qvIO::MessageRegistry& registry) {
    registry.registerType<Text>("com.quenvar.account.subscriber_id");
    registry.registerType<Endpoint>("t.endpoint");
    registry.registerType<One<char>>("t.char");
    registry.registerType<One<bool>>("t.bool");
    registry.registerType<AllValues>("t.all");
}

// This builds the expected text of one message: the type after "msg", the id as an empty-key
// value, then a "sub" node around the body. For example, message("t.char", "1", "\"\" z\n") gives
// "msg t.char\n{\n\"\" 1\nsub\n{\n\"\" z\n}\n}\n".
std::string message(const std::string& type, const std::string& id, const std::string& body) {
    return "msg " + type + "\n{\n\"\" " + id + "\nsub\n{\n" + body + "}\n}\n";
}

const std::string kText = "com.quenvar.account.subscriber_id";

// `count` values "0", one a line.
std::string zeros(int count) {
    // For example, zeros(2) is "\"\" 0\n\"\" 0\n".
    std::string values;
    for (int i = 0; i < count; ++i) values += "\"\" 0\n";
    return values;
}

// Nodes each inside the one before, `depth` deep.
std::string nested(int depth) {
    // For example, nested(2) is "a\n{\na\n{\n}\n}\n". All the openings come first, then all the
    // closings, so the braces balance.
    std::string text;
    for (int i = 0; i < depth; ++i) text += "a\n{\n";
    for (int i = 0; i < depth; ++i) text += "}\n";
    return text;
}

}  // namespace

TEST(Document, NodeKeys) {
    EXPECT_STREQ("ext", qvIO::kExtensionKey);
    EXPECT_STREQ("msg", qvIO::kMessageKey);
    EXPECT_STREQ("sub", qvIO::kObjectKey);
}

// A Text writes its own sub node, so its value sits inside the message's sub node, two levels
// deep. The first object written gets id 1.
TEST(Document, SubscriberIdIsWrittenExactly) {
    Text id("1001");
    TestWriter writer(registerTestTypes);
    writer.add(id);
    EXPECT_EQ(
        "msg com.quenvar.account.subscriber_id\n{\n\"\" 1\nsub\n{\nsub\n{\n\"\" 1001\n}\n}\n}\n",
        documentOf(writer));
}

// Ids are given in first-seen order. a gets 1 and b gets 2. Writing a again reuses id 1 and
// repeats its full content rather than only referring to it.
TEST(Document, SameObjectTwiceKeepsItsIdAndContent) {
    Text a("a"), b("b");
    TestWriter writer(registerTestTypes);
    writer.add(a);
    writer.add(b);
    writer.add(a);
    const std::string body = "sub\n{\n\"\" a\n}\n";
    EXPECT_EQ(message(kText, "1", body) + message(kText, "2", "sub\n{\n\"\" b\n}\n") + message(kText, "1", body),
              documentOf(writer));
}

TEST(Document, EmptyWriterWritesNothing) {
    TestWriter writer(registerTestTypes);
    EXPECT_EQ("", documentOf(writer));
}

// The fields left unset are written as 0. The unsigned char 200 goes out as its raw byte. 0.1f and
// 0.1 are spelled with 9 and 17 significant digits, enough to read back the same float and double.
// A text with a space is quoted.
TEST(Document, ValueSpellings) {
    AllValues v;
    v.b = true;
    v.c = 'q';
    v.uc = 200;
    v.s = -3;
    v.f = 0.1f;
    v.d = 0.1;
    v.text = "two words";
    TestWriter writer(registerTestTypes);
    writer.add(v);
    EXPECT_EQ(message("t.all", "1",
                      "\"\" 1\n\"\" q\n\"\" \xC8\n\"\" -3\n\"\" 0\n\"\" 0\n\"\" 0\n\"\" 0\n\"\" 0\n"
                      "\"\" 0.100000001\n\"\" 0.10000000000000001\n\"\" \"two words\"\n"),
              documentOf(writer));
}

TEST(Document, TextEndsAtItsFirstNul) {
    // The string holds five bytes with a NUL in the middle; only the two before the NUL are
    // written.
    Text t(std::string("ab\0cd", 5));
    TestWriter writer(registerTestTypes);
    writer.add(t);
    EXPECT_EQ(message(kText, "1", "sub\n{\n\"\" ab\n}\n"), documentOf(writer));
}

// The INFO reader refuses a data text that starts with a backslash right after the quoted
// empty key, so such texts (and those starting with NUL or a control character written as an
// escape) are written quoted; everything else is spelled as the INFO writer spells it.
TEST(Document, TextsStartingWithAnEscapeAreQuoted) {
    // Each value here begins with a backslash or a character written as an escape. Each document
    // must contain a quote right after the empty key, followed by a backslash, and must read back
    // to the same value.
    for (const std::string& value : {std::string("\\share"), std::string("\nx"), std::string("\rx"),
                                    std::string("\\")}) {
        Text t(value);
        TestWriter writer(registerTestTypes);
        writer.add(t);
        const std::string document = documentOf(writer);
        EXPECT_NE(std::string::npos, document.find("\"\" \"\\")) << document;
        TestReader reader(registerTestTypes);
        ASSERT_TRUE(readText(document, reader)) << document;
        EXPECT_EQ(value, reader.objects.at(0).as<Text>()->value);
    }
    // A backslash that is not at the start is written unquoted, doubled.
    Text inner("a\\b");
    TestWriter writer(registerTestTypes);
    writer.add(inner);
    EXPECT_EQ(message(kText, "1", "sub\n{\n\"\" a\\\\b\n}\n"), documentOf(writer));
}

// The known object is added first, so one unregistered object fails the whole write even after a
// good message. The failure is logged as an ERROR on "ipc".
TEST(Document, UnregisteredTypeFailsTheWrite) {
    Counted stranger;
    Text known("k");
    TestWriter writer(registerTestTypes);
    writer.add(known);
    writer.add(stranger);
    std::ostringstream out;
    qvTEST::LogCapture log;
    EXPECT_FALSE(qvIO::write(out, writer));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "unregistered type"));
}

TEST(Document, UnregisteredMessageNameFailsTheWrite) {
    TestWriter writer(registerTestTypes);
    // addStep drives the write context by hand. A message whose name is not registered fails the
    // write, which documentOf reports as "<failed>".
    writer.addStep([](qvIO::BaseWriteInterface& out) {
        out.context().beginMessage("t.unknown", &out);
        out.context().beginSubObject();
        out.context().writeInt(3);
        out.context().endSubObject();
        out.context().endMessage();
    });
    EXPECT_EQ("<failed>", documentOf(writer));
}

TEST(Document, ValueOutsideAnyMessageFailsTheWrite) {
    TestWriter writer(registerTestTypes);
    writer.addStep([](qvIO::BaseWriteInterface& out) { out.context().writeInt(3); });
    EXPECT_EQ("<failed>", documentOf(writer));
}

// ---------------------------------------------------------------------------------------
struct ReadCase {
    const char* name;
    std::string document;
    // A refused document may still have announced objects before the rule it breaks, so the count
    // is checked for refused documents too.
    std::size_t announced;  // objects handed to the reader
    const char* refusal;    // the rule its log line names after "Document refused: "; null: it reads
};
// With this, a failing case is printed by its name rather than by the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class DocumentRead : public ::testing::TestWithParam<ReadCase> {};

// Each refused document is refused by the rule it breaks, and the log line names that rule.
TEST_P(DocumentRead, AcceptsOrRefusesNamingTheRule) {
    const ReadCase& c = GetParam();
    qvTEST::LogCapture log;
    TestReader reader(registerTestTypes);
    const bool read = readText(c.document, reader);
    std::string logged;
    // The WARN lines are gathered only to show in failure messages.
    for (const std::string& line : log.messages("ipc", "WARN")) logged += "\n  " + line;
    if (c.refusal == nullptr) {
        EXPECT_TRUE(read) << "refused:" << logged;
    } else {
        EXPECT_FALSE(read) << "not refused; the rule that refuses it: " << c.refusal;
        EXPECT_TRUE(log.contains("WARN", "ipc", std::string("Document refused: ") + c.refusal))
            << "the rule that refuses it: " << c.refusal << "\nlogged:" << logged;
    }
    EXPECT_EQ(c.announced, reader.objects.size());
}

// kGood is one well-formed subscriber-id message with id 1, eleven lines long.
const std::string kGood = message(kText, "1", "sub\n{\n\"\" a\n}\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRead,
    ::testing::Values(
        ReadCase{"Empty", "", 0, nullptr},
        ReadCase{"OnlyComments", "; nothing here\n  ; really\n", 0, nullptr},
        ReadCase{"Good", kGood, 1, nullptr},
        ReadCase{"IndentedWithComments", "msg " + kText + " ; c\n{\n  \"\" 1\n  sub {\n    sub {\n \"\" a\n}\n}\n}\n", 1,
                 nullptr},
        ReadCase{"TwoMessages", kGood + kGood, 2, nullptr},
        ReadCase{"FirstKeyNotMsg", "foo " + kText + "\n{\n}\n" + kGood, 0, "a top-level node is not a message"},
        ReadCase{"IdZero", message(kText, "0", "sub\n{\n\"\" a\n}\n") + kGood, 1,
                 "message \"com.quenvar.account.subscriber_id\" has the reserved id 0"},
        ReadCase{"IdMinusOne", message(kText, "-1", "sub\n{\n\"\" a\n}\n"), 1,
                 "message \"com.quenvar.account.subscriber_id\" has the reserved id -1"},
        ReadCase{"IdNotANumber", message(kText, "x", "sub\n{\n\"\" a\n}\n"), 0, "a value is not a valid int"},
        ReadCase{"IdMissing", "msg " + kText + "\n{\n}\n", 0, "a value is missing"},
        ReadCase{"ObjectNodeMissing", "msg " + kText + "\n{\n\"\" 1\n}\n", 1, "an object node is missing"},
        ReadCase{"UnregisteredNameAfterGood", kGood + message("t.nobody", "2", ""), 1,
                 "a message names a type that is not accepted here"},
        ReadCase{"OneValueTooMany", message(kText, "1", "sub\n{\n\"\" a\n\"\" b\n}\n"), 1,
                 "an object node holds more than its type reads"},
        ReadCase{"OneNodeTooMany", message(kText, "1", "sub\n{\n\"\" a\n}\n\"\" b\n"), 1,
                 "an object node holds more than its type reads"},
        ReadCase{"UnreadExtensionIsSkipped", message(kText, "1", "sub\n{\n\"\" a\n}\next\n{\n\"\" 9\n}\n"), 1, nullptr},
        ReadCase{"ExtensionNotReadWhole", message("t.endpoint", "1", "\"\" 80\next\n{\n\"\" 17\n\"\" 1\n}\n"), 1,
                 "an extension holds more than its type reads"},
        ReadCase{"CharOfTwo", message("t.char", "1", "\"\" ab\n"), 1, "a character value has 2 characters"},
        ReadCase{"CharEmpty", message("t.char", "1", "\"\" \"\"\n"), 1, "a character value has 0 characters"},
        ReadCase{"CharOne", message("t.char", "1", "\"\" a\n"), 1, nullptr},
        ReadCase{"BoolTrueWord", message("t.bool", "1", "\"\" true\n"), 1, "a value is not a valid bool"},
        ReadCase{"BoolOne", message("t.bool", "1", "\"\" 1\n"), 1, nullptr},
        ReadCase{"ValueMissing", message("t.bool", "1", ""), 1, "a value is missing"},
        // A text, and the last of many values, asked for past the last value there is.
        ReadCase{"TextMissing", message(kText, "1", "sub\n{\n}\n"), 1, "a value is missing"},
        ReadCase{"LastValueMissing", message("t.all", "1", "\"\" 1\n\"\" x\n\"\" y\n" + zeros(8)), 1,
                 "a value is missing"},
        ReadCase{"UnbalancedBrace", "msg " + kText + "\n{\n\"\" 1\n", 0, "unmatched { (line 4)"},
        ReadCase{"StrayClosingBrace", "}\n", 0, "unmatched } (line 1)"},
        ReadCase{"IncludeDirective", "#include \"/etc/hostname\"\n" + kGood, 0, "line 1 holds a directive"},
        ReadCase{"IndentedIncludeAfterGood", kGood + "  \t#include \"/etc/hostname\"\n", 0, "line 12 holds a directive"},
        ReadCase{"OtherDirective", "#define x\n", 0, "line 1 holds a directive"},
        ReadCase{"TooDeep", nested(200), 0, "nested deeper than 64 levels"},
        ReadCase{"DeepAndUnbalanced", "a\n" + std::string(100000, '{') + "\n", 0, "unexpected { (line 2)"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DocumentReadValues, ExtensionAbsentTakesDefaults) {
    TestReader reader(registerTestTypes);
    // Without an ext node the port comes from the document and the protocol keeps its default of
    // 6.
    ASSERT_TRUE(readText(message("t.endpoint", "1", "\"\" 80\n"), reader));
    auto endpoint = reader.objects.at(0).as<Endpoint>();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(80, endpoint->port);
    EXPECT_EQ(6, endpoint->protocol);
}

TEST(DocumentReadValues, ExtensionRoundTrip) {
    Endpoint e;
    e.port = 443;
    e.protocol = 17;
    TestWriter writer(registerTestTypes);
    writer.add(e);
    const std::string document = documentOf(writer);
    // The protocol goes into an ext node after the port, and the reader takes it back from there.
    EXPECT_EQ(message("t.endpoint", "1", "\"\" 443\next\n{\n\"\" 17\n}\n"), document);
    TestReader reader(registerTestTypes);
    ASSERT_TRUE(readText(document, reader));
    EXPECT_EQ(17, reader.objects.at(0).as<Endpoint>()->protocol);
}

TEST(DocumentReadValues, AnnouncedWithTheNameInTheDocument) {
    TestReader reader(registerTestTypes);
    ASSERT_TRUE(readText(kGood + message("t.char", "2", "\"\" z\n"), reader));
    // names records each message's name as it appears in the document, in order.
    EXPECT_EQ((std::vector<std::string>{kText, "t.char"}), reader.names);
    EXPECT_EQ('z', reader.objects.at(1).as<One<char>>()->value);
    // as<> gives an empty pointer when asked for a type the object is not.
    EXPECT_FALSE(reader.objects.at(1).as<Text>());
}

TEST(DocumentReadValues, RefusalsAreLoggedWithoutContent) {
    qvTEST::LogCapture log;
    TestReader reader(registerTestTypes);
    // The extra value makes the document refused. The check below shows that the refusal line does
    // not carry the values it read.
    EXPECT_FALSE(readText(message(kText, "1", "sub\n{\n\"\" secret-token\n\"\" b\n}\n"), reader));
    EXPECT_TRUE(log.contains("WARN", "ipc", "Document refused"));
    EXPECT_FALSE(log.anyMessageContains("secret-token"));
}
