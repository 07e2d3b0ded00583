/*
 * Provides small serializable types and a Writer/Reader pair for the framework's tests. Each type
 * has a default or ReadInterface& constructor and a write/read pair that the registry calls.
 * TestWriter stores write steps and replays them through the one BaseWriteInterface it builds when
 * the framework asks, so createWriteInterface must run before writeObjects. TestReader registers
 * types through a supplied function and records every objectRead announcement. documentOf and
 * readText run qvIO::write and qvIO::read over string streams without a passphrase.
 */
#pragma once
// Small serializable types and a Reader/Writer pair for the framework's tests.
#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvIOTest {

// One text in a member object node, like the account model's single-text types.
struct Text {
    Text() = default;
    explicit Text(std::string v) : value(std::move(v)) {}
    explicit Text(qvIO::ReadInterface&) {}
    // The string is wrapped in a sub object, and read must open and close the same sub object, or
    // the values land in the wrong place.
    void write(qvIO::WriteContext& out) const {
        out.beginSubObject();
        out.writeString(value);
        out.endSubObject();
    }
    void read(qvIO::ReadContext& in) {
        in.beginSubObject();
        value = in.readString();
        in.endSubObject();
    }
    std::string value;
};

// Every value type once, in a fixed order.
struct AllValues {
    AllValues() = default;
    explicit AllValues(qvIO::ReadInterface&) {}
    // The values carry no names, so read must take them in exactly this order.
    void write(qvIO::WriteContext& out) const {
        out.writeBool(b);
        out.writeChar(c);
        out.writeUChar(uc);
        out.writeShort(s);
        out.writeUShort(us);
        out.writeInt(i);
        out.writeUInt(u);
        out.writeInt64(l);
        out.writeUInt64(ul);
        out.writeFloat(f);
        out.writeDouble(d);
        out.writeString(text);
    }
    void read(qvIO::ReadContext& in) {
        b = in.readBool();
        c = in.readChar();
        uc = in.readUChar();
        s = in.readShort();
        us = in.readUShort();
        i = in.readInt();
        u = in.readUInt();
        l = in.readInt64();
        ul = in.readUInt64();
        f = in.readFloat();
        d = in.readDouble();
        text = in.readString();
    }
    bool b = false;
    char c = 'x';
    unsigned char uc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int u = 0;
    std::int64_t l = 0;
    std::uint64_t ul = 0;
    float f = 0;
    double d = 0;
    std::string text;
};

// A port, and since a later version a protocol in an extension (absent: 6).
struct Endpoint {
    Endpoint() = default;
    explicit Endpoint(qvIO::ReadInterface&) {}
    // The extension is opened but never closed here; the end of the object closes it.
    void write(qvIO::WriteContext& out) const {
        out.writeInt(port);
        out.beginExtension();
        out.writeInt(protocol);
    }
    void read(qvIO::ReadContext& in) {
        port = in.readInt();
        in.beginExtension();
        // A document without the extension block leaves inExtension false, and protocol falls back
        // to 6.
        protocol = in.inExtension() ? in.readInt() : 6;
    }
    int port = 0;
    int protocol = 6;
};

// Counts its live instances, to show that objects nobody takes are freed.
struct Counted {
    // Both constructors increment the count and the destructor decrements it, so it counts the
    // live instances of either kind.
    Counted() { ++alive; }
    explicit Counted(qvIO::ReadInterface&) { ++alive; }
    ~Counted() { --alive; }
    void write(qvIO::WriteContext& out) const { out.writeInt(1); }
    void read(qvIO::ReadContext& in) { in.readInt(); }
    static int alive;
};

using Registration = std::function<void(qvIO::MessageRegistry&)>;

// Writes objects given as (write step) functions through a plain write interface.
class TestWriter : public qvIO::Writer {
public:
    explicit TestWriter(Registration registration) : registration_(std::move(registration)) {}

    template <class T>
    void add(const T& object) {
        // The object is captured by reference, so it must outlive every write of this writer.
        writes_.push_back([&object](qvIO::BaseWriteInterface& out) { out.registry().write(object, out); });
    }
    // Adds an arbitrary step, for documents that no single registered object produces.
    void addStep(std::function<void(qvIO::BaseWriteInterface&)> step) { writes_.push_back(std::move(step)); }

    void registerTypes(qvIO::MessageRegistry& registry) override { registration_(registry); }
    void createWriteInterface(qvIO::WriteInterfaceList& list, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override {
        // A new interface is built on each write and replaces the previous one. writeObjects uses
        // it, so it must exist first.
        interface_ = std::make_unique<qvIO::BaseWriteInterface>(context, registry, list);
        // The list entry is keyed by the interface's typeid.
        list.emplace_back(typeid(qvIO::BaseWriteInterface), interface_.get());
    }
    void writeObjects(qvIO::WriteInterfaceList&) override {
        for (auto& write : writes_) write(*interface_);
    }

private:
    Registration registration_;
    std::vector<std::function<void(qvIO::BaseWriteInterface&)>> writes_;
    std::unique_ptr<qvIO::BaseWriteInterface> interface_;
};

// Keeps every object announced (unless told not to), with its type name.
class TestReader : public qvIO::Reader {
public:
    // keep is true by default: every announced object is stored.
    explicit TestReader(Registration registration, bool keep = true)
        : registration_(std::move(registration)), keep_(keep) {}

    void registerTypes(qvIO::MessageRegistry& registry) override {
        registration_(registry);
        // For each announced object the name is always recorded, but the object is stored only
        // when keep_ is set.
        registry.objectRead.connect([this](const std::string& name, const qvIO::ReadObject& object) {
            names.push_back(name);
            if (keep_) objects.push_back(object);
        });
    }

    std::vector<std::string> names;
    std::vector<qvIO::ReadObject> objects;

private:
    Registration registration_;
    bool keep_;
};

// The plain document of a writer, or "<failed>".
inline std::string documentOf(TestWriter& writer) {
    std::ostringstream text;
    // A failed write gives "<failed>", which no expected document equals.
    return qvIO::write(text, writer) ? text.str() : "<failed>";
}

inline bool readText(const std::string& document, TestReader& reader) {
    std::istringstream input(document);
    return qvIO::read(input, reader);
}

}  // namespace qvIOTest
