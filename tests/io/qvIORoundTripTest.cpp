// Values at their limits survive a write and a read; the framework's pass rules.
#include "qvIOTestTypes.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <fstream>
#include <limits>

using namespace qvIOTest;

namespace {

// Registers the three test types under short names; each round trip passes this same function to
// the writer and the reader, so every name written is one the reader knows.
void registerAll(qvIO::MessageRegistry& registry) {
    registry.registerType<AllValues>("t.all");
    registry.registerType<Text>("t.text");
    registry.registerType<Counted>("t.counted");
}

// Writes one object to a plain document and reads it back. The checks are non-fatal expectations,
// so when nothing is read a default AllValues comes back and the field-by-field comparison still
// runs and shows which fields differ.
AllValues roundTrip(const AllValues& in) {
    TestWriter writer(registerAll);
    writer.add(in);
    TestReader reader(registerAll);
    EXPECT_TRUE(readText(documentOf(writer), reader));
    EXPECT_EQ(1u, reader.objects.size());
    // The empty check keeps a failed read from indexing past the end of the announced objects.
    return reader.objects.empty() ? AllValues() : *reader.objects[0].as<AllValues>();
}

template <class T>
using L = std::numeric_limits<T>;

// Compares every field. The integers, the bool and the text are compared by value, and the
// floating fields are compared by representation.
void expectSame(const AllValues& a, const AllValues& b) {
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.uc, b.uc);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.us, b.us);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.ul, b.ul);
    // Floating fields are compared byte for byte, not with ==. So -0.0 and 0.0 count as different
    // because their sign bits differ. The streamed values only make a failure message readable.
    EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof a.f), 0) << a.f << " " << b.f;
    EXPECT_EQ(std::memcmp(&a.d, &b.d, sizeof a.d), 0) << a.d << " " << b.d;
    EXPECT_EQ(a.text, b.text);
}

}  // namespace

// Every field is set to its lowest value: signed integers at min(), unsigned ones at 0, floats at
// the most negative finite value, and an empty text.
TEST(RoundTrip, LowestValues) {
    AllValues v;
    v.b = false;
    v.c = L<char>::min();
    v.uc = 0;
    v.s = L<short>::min();
    v.us = 0;
    v.i = L<int>::min();
    v.u = 0;
    v.l = L<std::int64_t>::min();
    v.ul = 0;
    // For floating types numeric_limits::min() is the smallest positive normal value, not the most
    // negative one, so the lowest finite value is written as -max().
    v.f = -L<float>::max();
    v.d = -L<double>::max();
    v.text = "";
    expectSame(v, roundTrip(v));
}

// Every field is set to its highest value, and the text carries characters a line-and-brace text
// format could read as syntax. It survives only if the writer escapes each of them and the reader
// undoes the escaping.
TEST(RoundTrip, HighestValues) {
    AllValues v;
    v.b = true;
    v.c = L<char>::max();
    // 255 is the unsigned char maximum when char has 8 bits.
    v.uc = 255;
    v.s = L<short>::max();
    v.us = L<unsigned short>::max();
    v.i = L<int>::max();
    v.u = L<unsigned int>::max();
    v.l = L<std::int64_t>::max();
    v.ul = L<std::uint64_t>::max();
    v.f = L<float>::max();
    v.d = L<double>::max();
    v.text = "with blank, \"quotes\", {braces}; tab\t and \\ backslash\nnewline #include \"x\"";
    expectSame(v, roundTrip(v));
}

// Each double is paired with its float conversion. The values are ones with no exact decimal form
// (0.1, 1/3), the smallest subnormal and smallest normal doubles, negative zero and a large
// exponent. The byte comparison catches any loss of digits or of the zero's sign.
TEST(RoundTrip, AwkwardFloatsAndCharacters) {
    for (double d : {0.1, 1.0 / 3.0, L<double>::denorm_min(), L<double>::min(), -0.0, 1e300}) {
        AllValues v;
        v.d = d;
        v.f = static_cast<float>(d);
        expectSame(v, roundTrip(v));
    }
    // Each character is set both as char and as unsigned char. The list includes the blank, quote,
    // braces, semicolon, backslash, '#', tab, newline and NUL.
    for (char c : {' ', '"', '{', '}', ';', '\\', '#', '\t', '\n', '\0'}) {
        AllValues v;
        v.c = c;
        v.uc = static_cast<unsigned char>(c);
        expectSame(v, roundTrip(v));
    }
}

// Infinities are checked with ==, since an infinity of a given sign has one value.
TEST(RoundTrip, InfinityAndNotANumber) {
    AllValues v;
    v.f = L<float>::infinity();
    v.d = -L<double>::infinity();
    AllValues back = roundTrip(v);
    EXPECT_EQ(v.f, back.f);
    EXPECT_EQ(v.d, back.d);
    // A NaN compares unequal even to itself, so only isnan is checked, which leaves its payload
    // and sign free to change.
    v.d = std::nan("");
    EXPECT_TRUE(std::isnan(roundTrip(v).d));
}

// ---------------------------------------------------------------------------------------
namespace {
// Writes only count values but always reads three. The -1 defaults show which slots a read left
// untouched.
struct Array3 {
    Array3() = default;
    explicit Array3(qvIO::ReadInterface&) {}
    // The number of values written is set by count, so a test can write fewer than the reader asks
    // for.
    void write(qvIO::WriteContext& out) const { out.writeIntArray(values, count); }
    // The read always asks for three values, whatever the document holds.
    void read(qvIO::ReadContext& in) { in.readIntArray(values, 3); }
    int values[3] = {-1, -1, -1};
    unsigned count = 3;
};
// Registration used by both sides of the array test.
void registerArray(qvIO::MessageRegistry& registry) { registry.registerType<Array3>("t.array"); }
}  // namespace

// Two values are written and three are asked for. The pinned document shows only 7 and 8 inside
// the object's sub block. The read reports failure, yet the object is still announced, holding the
// two values read and -1 in the third slot.
TEST(Pass, ArrayReadStopsAtTheFirstMissingValue) {
    Array3 two;
    two.values[0] = 7;
    two.values[1] = 8;
    two.count = 2;
    TestWriter writer(registerArray);
    writer.add(two);
    const std::string document = documentOf(writer);
    EXPECT_EQ("msg t.array\n{\n\"\" 1\nsub\n{\n\"\" 7\n\"\" 8\n}\n}\n", document);
    TestReader reader(registerArray);
    EXPECT_FALSE(readText(document, reader));
    // at(0) throws if nothing was announced, so this line also proves that a failed read hands
    // over the partly read object.
    auto read = reader.objects.at(0).as<Array3>();
    EXPECT_EQ(7, read->values[0]);
    EXPECT_EQ(8, read->values[1]);
    EXPECT_EQ(-1, read->values[2]);
}

// Both the plain and the passphrase overloads refuse a stream that is not good at the start. The
// flag shows that neither got as far as registering types.
TEST(Pass, ReadOnABadStreamCallsNothing) {
    bool registered = false;
    TestReader reader([&](qvIO::MessageRegistry&) { registered = true; });
    std::istringstream input("");
    // Setting eofbit on an empty stream makes it not good before anything is read.
    input.setstate(std::ios::eofbit);
    EXPECT_FALSE(qvIO::read(input, reader));
    EXPECT_FALSE(qvIO::read(input, reader, "passphrase"));
    EXPECT_FALSE(registered);
}

// The keeping reader holds all three read objects alive until it is destroyed. The ignoring reader
// records the three names but keeps nothing, so no instance outlives its read.
TEST(Pass, UnclaimedObjectsAreFreed) {
    std::string document;
    {
        // TestWriter::add keeps a reference to each object, so a, b and c must live until
        // documentOf has run; the block ends only after that.
        Counted a, b, c;
        TestWriter writer(registerAll);
        writer.add(a);
        writer.add(b);
        writer.add(c);
        document = documentOf(writer);
    }
    // ASSERT because the counts below only mean something when starting from zero.
    ASSERT_EQ(0, Counted::alive);
    {
        // Leaving this block destroys the reader and its stored objects, which brings the count
        // back to zero, as checked next.
        TestReader keeper(registerAll, true);
        ASSERT_TRUE(readText(document, keeper));
        EXPECT_EQ(3, Counted::alive);
    }
    EXPECT_EQ(0, Counted::alive);
    // keep is false: the slot records names but stores no objects.
    TestReader ignorer(registerAll, false);
    ASSERT_TRUE(readText(document, ignorer));
    EXPECT_EQ(3u, ignorer.names.size());
    EXPECT_EQ(0, Counted::alive);
}

// The buffer returned by readCString is moved out and still reads correctly after the reader's
// objects are cleared, so it does not point into the object or the document.
TEST(Pass, ReadCStringIsASeparateCopy) {
    std::unique_ptr<char[]> kept;
    // A local type that only reads; its write does nothing, so it is fed a hand-written document.
    struct CText {
        explicit CText(qvIO::ReadInterface&) {}
        void read(qvIO::ReadContext& in) { text = in.readCString(); }
        void write(qvIO::WriteContext&) const {}
        std::unique_ptr<char[]> text;
    };
    TestReader reader([](qvIO::MessageRegistry& r) { r.registerType<CText>("t.c"); });
    // The value is given quoted because it holds a blank.
    ASSERT_TRUE(readText("msg t.c\n{\n\"\" 1\nsub\n{\n\"\" \"a b\"\n}\n}\n", reader));
    kept = std::move(reader.objects.at(0).as<CText>()->text);
    // Clearing drops the reader's hold on the CText, so the check below depends only on the
    // moved-out buffer.
    reader.objects.clear();
    EXPECT_STREQ("a b", kept.get());
}

// Calling beginExtension a second time closes the first extension. The pinned document shows two
// separate ext blocks holding one value each.
TEST(Pass, ExtensionAskedTwiceClosesTheFirst) {
    struct TwoExtensions {
        explicit TwoExtensions(qvIO::ReadInterface&) {}
        TwoExtensions() = default;
        // Neither extension is closed explicitly. The second begin closes the first, and the end
        // of the object closes the second, as the expected document shows.
        void write(qvIO::WriteContext& out) const {
            out.beginExtension();
            out.writeInt(a);
            out.beginExtension();
            out.writeInt(b);
        }
        void read(qvIO::ReadContext& in) {
            // The read mirrors the write. inExtension is false when the document has no such
            // block, and then the field keeps its default.
            in.beginExtension();
            if (in.inExtension()) a = in.readInt();
            in.beginExtension();
            if (in.inExtension()) b = in.readInt();
        }
        int a = 0, b = 0;
    };
    const auto registration = [](qvIO::MessageRegistry& r) { r.registerType<TwoExtensions>("t.two"); };
    TwoExtensions written;
    written.a = 1;
    written.b = 2;
    TestWriter writer(registration);
    writer.add(written);
    const std::string document = documentOf(writer);
    EXPECT_EQ("msg t.two\n{\n\"\" 1\nsub\n{\next\n{\n\"\" 1\n}\next\n{\n\"\" 2\n}\n}\n}\n", document);
    TestReader reader(registration);
    ASSERT_TRUE(readText(document, reader));
    EXPECT_EQ(2, reader.objects.at(0).as<TwoExtensions>()->b);
    // The first extension holding more than its reader takes fails at the second request.
    TestReader strict(registration);
    // This document is the one written above plus a trailing 5 in the first block; the leftover
    // value alone makes the read fail.
    EXPECT_FALSE(readText("msg t.two\n{\n\"\" 1\nsub\n{\next\n{\n\"\" 1\n\"\" 5\n}\next\n{\n\"\" 2\n}\n}\n}\n", strict));
}

// An exception thrown by an objectRead slot does not leave qvIO::read; the read returns false
// instead.
TEST(Pass, ThrowingSlotFailsTheReadOnly) {
    struct Thrower : qvIO::Reader {
        void registerTypes(qvIO::MessageRegistry& r) override {
            r.registerType<Text>("t.text");
            r.objectRead.connect([](const std::string&, const qvIO::ReadObject&) { throw std::length_error("no"); });
        }
    } reader;
    // A Text document: the string sits two sub blocks deep, one for the object and one from
    // Text::write's beginSubObject.
    std::istringstream input("msg t.text\n{\n\"\" 1\nsub\n{\nsub\n{\n\"\" a\n}\n}\n}\n");
    EXPECT_FALSE(qvIO::read(input, reader));
}

// The first write fails partway through and throws, while a stream that is already bad is refused
// without a throw.
TEST(Pass, OutputStreamFailingDuringTheWriteThrowsWriteError) {
    struct Refusing : std::streambuf {
        // No put area is set, so every character reaches overflow. Returning eof makes the ostream
        // set badbit on the first character written.
        int overflow(int) override { return traits_type::eof(); }
    } refusing;
    std::ostream output(&refusing);
    Text t("x");
    TestWriter writer(registerAll);
    writer.add(t);
    EXPECT_THROW(qvIO::write(output, writer), std::exception);
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_FALSE(qvIO::write(bad, writer));  // not good at the start: nothing happens
}

// ---------------------------------------------------------------------------------------
namespace {
// Reads exactly one value of type T and writes nothing. It is used to feed a single hand-written
// spelling to one typed read.
template <class T>
struct Single {
    Single() = default;
    explicit Single(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext&) const {}
    void read(qvIO::ReadContext& in) {
        // The branch is chosen at compile time; every type not listed above falls through to
        // readDouble.
        if constexpr (std::is_same<T, bool>::value) value = in.readBool();
        else if constexpr (std::is_same<T, short>::value) value = in.readShort();
        else if constexpr (std::is_same<T, unsigned short>::value) value = in.readUShort();
        else if constexpr (std::is_same<T, int>::value) value = in.readInt();
        else if constexpr (std::is_same<T, unsigned int>::value) value = in.readUInt();
        else if constexpr (std::is_same<T, std::int64_t>::value) value = in.readInt64();
        else if constexpr (std::is_same<T, std::uint64_t>::value) value = in.readUInt64();
        else if constexpr (std::is_same<T, float>::value) value = in.readFloat();
        else value = in.readDouble();
    }
    // Value-initialised, so the field starts at zero or false.
    T value{};
};

// Our reading of one spelling agrees with boost::lexical_cast: both refuse it, or both give
// the same value.
template <class T>
void expectLikeLexicalCast(const std::string& spelling) {
    // Each spelling gets a fresh reader registered for the one type under test.
    TestReader reader([](qvIO::MessageRegistry& r) { r.registerType<Single<T>>("t.one"); });
    // The spelling is quoted, so blanks and the empty spelling reach the reader as a single value.
    const std::string document = "msg t.one\n{\n\"\" 1\nsub\n{\n\"\" \"" + spelling + "\"\n}\n}\n";
    const bool read = readText(document, reader);
    T expected{};
    bool converts = true;
    try {
        // boost::lexical_cast is the reference. It throws bad_lexical_cast for any spelling it
        // refuses, and then the reader must refuse it too.
        expected = boost::lexical_cast<T>(spelling);
    } catch (const boost::bad_lexical_cast&) {
        converts = false;
    }
    EXPECT_EQ(converts, read) << typeid(T).name() << " \"" << spelling << "\"";
    if (converts && read) {
        const T value = reader.objects.at(0).as<Single<T>>()->value;
        // value != value is true only for NaN, so two NaN results count as agreement.
        EXPECT_TRUE(value == expected || (value != value && expected != expected))
            << typeid(T).name() << " \"" << spelling << "\"";
    }
}
}  // namespace

// The spellings cover signs, leading zeros, blanks, empty text, lone signs, exponent and hex
// forms, the values at and one past the 16-, 32- and 64-bit limits, and special float names,
// overflow and a subnormal. Each spelling is tried for all nine types, so a value in range for one
// type is out of range for another.
TEST(ValueText, NumbersReadAsLexicalCastReadsThem) {
    const char* spellings[] = {"0", "1", "-0", "+1", "-1", "01", "0001", "2", "10", " 1", "1 ", "", "+", "-", "1e3",
                               "0x10", "1.5", "32767", "32768", "-32768", "-32769", "65535", "65536", "-65535",
                               "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
                               "4294967296", "-4294967295", "9223372036854775807", "9223372036854775808",
                               "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
                               "18446744073709551616", "-18446744073709551615", "999999999999999999999999",
                               "nan", "inf", "-inf", "1e400", "0.1", "3.4028235e38", "1e-320"};
    for (const char* s : spellings) {
        expectLikeLexicalCast<bool>(s);
        expectLikeLexicalCast<short>(s);
        expectLikeLexicalCast<unsigned short>(s);
        expectLikeLexicalCast<int>(s);
        expectLikeLexicalCast<unsigned int>(s);
        expectLikeLexicalCast<std::int64_t>(s);
        expectLikeLexicalCast<std::uint64_t>(s);
        expectLikeLexicalCast<float>(s);
        expectLikeLexicalCast<double>(s);
    }
}

// What a type with a count-driven sequence has to go by: the count is the document's word, the
// remaining children are what the document really holds.
TEST(Pass, CountsCanBeCheckedAgainstWhatTheDocumentHolds) {
    // Reads a count and trusts it only after comparing it with how many children the document
    // really holds.
    struct Sequence {
        explicit Sequence(qvIO::ReadInterface&) {}
        void write(qvIO::WriteContext&) const {}
        void read(qvIO::ReadContext& in) {
            const unsigned count = in.readUInt();
            // The count has already been read, so this is the number of children still unread. It
            // is 2 for the document "2, a, b".
            remaining = in.remainingChildren();
            // Refusing here, before the loop, keeps a claimed count from driving reads past what
            // the document holds.
            if (count > remaining) {
                // Setting the state to kBad makes the whole read report failure.
                in.setState(qvIO::Context::kBad);
                return;
            }
            // The loop also stops as soon as the context leaves its good state.
            for (unsigned i = 0; i < count && in.good(); ++i) values.push_back(in.readString());
        }
        std::size_t remaining = 0;
        std::vector<std::string> values;
    };
    const auto registration = [](qvIO::MessageRegistry& r) { r.registerType<Sequence>("t.seq"); };
    TestReader good(registration);
    ASSERT_TRUE(readText("msg t.seq\n{\n\"\" 1\nsub\n{\n\"\" 2\n\"\" a\n\"\" b\n}\n}\n", good));
    EXPECT_EQ(2u, good.objects.at(0).as<Sequence>()->remaining);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), good.objects.at(0).as<Sequence>()->values);
    TestReader liar(registration);
    // 4000000000 fits an unsigned int, but the document holds only one child, so the count is
    // refused.
    EXPECT_FALSE(readText("msg t.seq\n{\n\"\" 1\nsub\n{\n\"\" 4000000000\n\"\" a\n}\n}\n", liar));
    // The object is still announced, and no value was read into it.
    EXPECT_TRUE(liar.objects.at(0).as<Sequence>()->values.empty());
}
