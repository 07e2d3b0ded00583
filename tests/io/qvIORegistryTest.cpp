// The message registry: names, types, replacement, base-class hand-over.
#include "qvIOTestTypes.h"

#include <gtest/gtest.h>

using namespace qvIOTest;

namespace {
struct Base {
    virtual ~Base() = default;
    int tag = 0;
};
// Pad is polymorphic and has data, so Base lands after it inside Derived, at an address different
// from Derived's own.
struct Pad {
    virtual ~Pad() = default;
    long padding[4] = {};
};
// A base that is not first in the object: a plain cast of the address would be wrong.
struct Derived : Pad, Base {
    Derived() = default;
    explicit Derived(qvIO::ReadInterface&) {}
    // Derived's content is just the tag, as one int.
    void write(qvIO::WriteContext& out) const { out.writeInt(tag); }
    void read(qvIO::ReadContext& in) { tag = in.readInt(); }
};
}  // namespace

TEST(Registry, NamesAndTypes) {
    qvIO::MessageRegistry registry;
    // Before registration the name is empty and no message is found. Afterwards, name, message and
    // serializer all resolve for Text only.
    EXPECT_EQ("", registry.typeName<Text>());
    EXPECT_FALSE(registry.messageFor("t.text"));
    registry.registerType<Text>("t.text");
    EXPECT_EQ("t.text", registry.typeName<Text>());
    ASSERT_TRUE(registry.messageFor("t.text"));
    EXPECT_EQ("t.text", registry.messageFor("t.text")->name);
    EXPECT_TRUE(registry.serializerFor(typeid(Text)));
    EXPECT_FALSE(registry.serializerFor(typeid(Endpoint)));
}

TEST(Registry, SecondRegistrationWins) {
    qvIO::MessageRegistry registry;
    registry.registerType<Text>("t.first");
    // Registering Text again replaces its name. Endpoint then takes the freed "t.first".
    registry.registerType<Text>("t.second");
    registry.registerType<Endpoint>("t.first");
    EXPECT_EQ("t.second", registry.typeName<Text>());
    EXPECT_EQ("t.first", registry.typeName<Endpoint>());
    EXPECT_STREQ("t.first", registry.serializerFor(typeid(Endpoint))->name());
}

TEST(Registry, ObjectsAreHandedOverAsTheirBase) {
    // Registering with Base lets an object be handed over as a Base.
    const auto registration = [](qvIO::MessageRegistry& r) { r.registerType<Derived, Base>("t.derived"); };
    Derived d;
    d.tag = 42;
    const Base& asBase = d;
    TestWriter writer(registration);
    // Only a Base reference is given, yet the tag written is Derived's.
    writer.add(asBase);  // written by its dynamic type
    TestReader reader(registration);
    ASSERT_TRUE(readText(documentOf(writer), reader));
    std::shared_ptr<Base> base = reader.objects.at(0).as<Base>();
    ASSERT_TRUE(base);
    EXPECT_EQ(42, base->tag);
    // The two pointers match only if the address was adjusted to the Base inside Derived.
    EXPECT_EQ(base.get(), static_cast<Base*>(reader.objects.at(0).as<Derived>().get()));
    // Pad was not named at registration, so no Pad is handed out.
    EXPECT_FALSE(reader.objects.at(0).as<Pad>());
}
