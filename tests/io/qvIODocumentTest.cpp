// The document format: the exact text written, and what the reader accepts and refuses.
#include "qvIONodeKeys.h"
#include "qvIOTestTypes.h"
#include "qvTESTLogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace qvIOTest;

int qvIOTest::Counted::alive = 0;

namespace {

// One value of one type, for the per-value rules.
template <class T>
struct One {
    One() = default;
    explicit One(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);
    T value{};
};
template <>
void One<char>::write(qvIO::WriteContext& out) const { out.writeChar(value); }
template <>
void One<char>::read(qvIO::ReadContext& in) { value = in.readChar(); }
template <>
void One<bool>::write(qvIO::WriteContext& out) const { out.writeBool(value); }
template <>
void One<bool>::read(qvIO::ReadContext& in) { value = in.readBool(); }

void registerTestTypes(qvIO::MessageRegistry& registry) {
    registry.registerType<Text>("com.quenvar.account.subscriber_id");
    registry.registerType<Endpoint>("t.endpoint");
    registry.registerType<One<char>>("t.char");
    registry.registerType<One<bool>>("t.bool");
    registry.registerType<AllValues>("t.all");
}

std::string message(const std::string& type, const std::string& id, const std::string& body) {
    return "msg " + type + "\n{\n\"\" " + id + "\nsub\n{\n" + body + "}\n}\n";
}

const std::string kText = "com.quenvar.account.subscriber_id";

}  // namespace

TEST(Document, NodeKeys) {
    EXPECT_STREQ("ext", qvIO::kExtensionKey);
    EXPECT_STREQ("msg", qvIO::kMessageKey);
    EXPECT_STREQ("sub", qvIO::kObjectKey);
}

TEST(Document, SubscriberIdIsWrittenExactly) {
    Text id("1001");
    TestWriter writer(registerTestTypes);
    writer.add(id);
    EXPECT_EQ(
        "msg com.quenvar.account.subscriber_id\n{\n\"\" 1\nsub\n{\nsub\n{\n\"\" 1001\n}\n}\n}\n",
        documentOf(writer));
}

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
    Text t(std::string("ab\0cd", 5));
    TestWriter writer(registerTestTypes);
    writer.add(t);
    EXPECT_EQ(message(kText, "1", "sub\n{\n\"\" ab\n}\n"), documentOf(writer));
}

// The INFO reader refuses a data text that starts with a backslash right after the quoted
// empty key, so such texts (and those starting with NUL or a control character written as an
// escape) are written quoted; everything else is spelled as the INFO writer spells it.
TEST(Document, TextsStartingWithAnEscapeAreQuoted) {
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
    Text inner("a\\b");
    TestWriter writer(registerTestTypes);
    writer.add(inner);
    EXPECT_EQ(message(kText, "1", "sub\n{\n\"\" a\\\\b\n}\n"), documentOf(writer));
}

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
    bool succeeds;
    std::size_t announced;  // objects handed to the reader
};

class DocumentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DocumentRead, AcceptsOrRefuses) {
    const ReadCase& c = GetParam();
    TestReader reader(registerTestTypes);
    EXPECT_EQ(c.succeeds, readText(c.document, reader));
    EXPECT_EQ(c.announced, reader.objects.size());
}

const std::string kGood = message(kText, "1", "sub\n{\n\"\" a\n}\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentRead,
    ::testing::Values(
        ReadCase{"Empty", "", true, 0},
        ReadCase{"OnlyComments", "; nothing here\n  ; really\n", true, 0},
        ReadCase{"Good", kGood, true, 1},
        ReadCase{"IndentedWithComments", "msg " + kText + " ; c\n{\n  \"\" 1\n  sub {\n    sub {\n \"\" a\n}\n}\n}\n",
                 true, 1},
        ReadCase{"TwoMessages", kGood + kGood, true, 2},
        ReadCase{"FirstKeyNotMsg", "foo " + kText + "\n{\n}\n" + kGood, false, 0},
        ReadCase{"IdZero", message(kText, "0", "sub\n{\n\"\" a\n}\n") + kGood, false, 1},
        ReadCase{"IdMinusOne", message(kText, "-1", "sub\n{\n\"\" a\n}\n"), false, 1},
        ReadCase{"IdNotANumber", message(kText, "x", "sub\n{\n\"\" a\n}\n"), false, 0},
        ReadCase{"IdMissing", "msg " + kText + "\n{\n}\n", false, 0},
        ReadCase{"ObjectNodeMissing", "msg " + kText + "\n{\n\"\" 1\n}\n", false, 1},
        ReadCase{"UnregisteredNameAfterGood", kGood + message("t.nobody", "2", ""), false, 1},
        ReadCase{"OneValueTooMany", message(kText, "1", "sub\n{\n\"\" a\n\"\" b\n}\n"), false, 1},
        ReadCase{"OneNodeTooMany", message(kText, "1", "sub\n{\n\"\" a\n}\n\"\" b\n"), false, 1},
        ReadCase{"UnreadExtensionIsSkipped", message(kText, "1", "sub\n{\n\"\" a\n}\next\n{\n\"\" 9\n}\n"), true, 1},
        ReadCase{"ExtensionNotReadWhole", message("t.endpoint", "1", "\"\" 80\next\n{\n\"\" 17\n\"\" 1\n}\n"), false,
                 1},
        ReadCase{"CharOfTwo", message("t.char", "1", "\"\" ab\n"), false, 1},
        ReadCase{"CharEmpty", message("t.char", "1", "\"\" \"\"\n"), false, 1},
        ReadCase{"CharOne", message("t.char", "1", "\"\" a\n"), true, 1},
        ReadCase{"BoolTrueWord", message("t.bool", "1", "\"\" true\n"), false, 1},
        ReadCase{"BoolOne", message("t.bool", "1", "\"\" 1\n"), true, 1},
        ReadCase{"ValueMissing", message("t.bool", "1", ""), false, 1},
        ReadCase{"UnbalancedBrace", "msg " + kText + "\n{\n\"\" 1\n", false, 0},
        ReadCase{"StrayClosingBrace", "}\n", false, 0},
        ReadCase{"IncludeDirective", "#include \"/etc/hostname\"\n" + kGood, false, 0},
        ReadCase{"IndentedIncludeAfterGood", kGood + "  \t#include \"/etc/hostname\"\n", false, 0},
        ReadCase{"OtherDirective", "#define x\n", false, 0},
        ReadCase{"TooDeep", "a\n" + std::string(200, '{') + "\n" + std::string(200, '}') + "\n", false, 0},
        ReadCase{"DeepAndUnbalanced", "a\n" + std::string(100000, '{') + "\n", false, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DocumentReadValues, ExtensionAbsentTakesDefaults) {
    TestReader reader(registerTestTypes);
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
    EXPECT_EQ(message("t.endpoint", "1", "\"\" 443\next\n{\n\"\" 17\n}\n"), document);
    TestReader reader(registerTestTypes);
    ASSERT_TRUE(readText(document, reader));
    EXPECT_EQ(17, reader.objects.at(0).as<Endpoint>()->protocol);
}

TEST(DocumentReadValues, AnnouncedWithTheNameInTheDocument) {
    TestReader reader(registerTestTypes);
    ASSERT_TRUE(readText(kGood + message("t.char", "2", "\"\" z\n"), reader));
    EXPECT_EQ((std::vector<std::string>{kText, "t.char"}), reader.names);
    EXPECT_EQ('z', reader.objects.at(1).as<One<char>>()->value);
    EXPECT_FALSE(reader.objects.at(1).as<Text>());
}

TEST(DocumentReadValues, RefusalsAreLoggedWithoutContent) {
    qvTEST::LogCapture log;
    TestReader reader(registerTestTypes);
    EXPECT_FALSE(readText(message(kText, "1", "sub\n{\n\"\" secret-token\n\"\" b\n}\n"), reader));
    EXPECT_TRUE(log.contains("WARN", "ipc", "Document refused"));
    EXPECT_FALSE(log.anyMessageContains("secret-token"));
}
