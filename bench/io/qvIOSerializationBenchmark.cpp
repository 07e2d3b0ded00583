// Writing and reading a typical command document: a start request with a user name, a
// password, a region, a few flags and a list of four endpoints (each with an extension), the
// shape of the VPN start command the client sends. Reported, not asserted.
#include "qvIOInterfaces.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReader.h"
#include "qvIOSerialization.h"
#include "qvIOWriter.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Each endpoint's protocol sits in an extension after the address and port, so read falls back to
// 6 when the document carries no extension for it.
struct Endpoint {
    std::string address = "203.0.113.17";
    int port = 1194;
    int protocol = 17;
    void write(qvIO::WriteContext& out) const {
        out.writeString(address);
        out.writeInt(port);
        out.beginExtension();
        out.writeInt(protocol);
    }
    void read(qvIO::ReadContext& in) {
        address = in.readString();
        port = in.readInt();
        in.beginExtension();
        protocol = in.inExtension() ? in.readInt() : 6;
    }
};

// The default constructor fills four default endpoints, which is what the writers serialize; the
// ReadInterface constructor leaves the list empty, so read appends only the endpoints the document
// holds.
struct StartCommand {
    StartCommand() : endpoints(4) {}
    explicit StartCommand(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext& out) const {
        out.writeString(user);
        out.writeString(password);
        out.writeString(region);
        out.writeBool(blockAds);
        out.writeBool(compress);
        // The endpoint count goes before the sub-objects so read knows how many to take.
        out.writeUInt(static_cast<unsigned>(endpoints.size()));
        for (const Endpoint& e : endpoints) {
            out.beginSubObject();
            e.write(out);
            out.endSubObject();
        }
    }
    void read(qvIO::ReadContext& in) {
        user = in.readString();
        password = in.readString();
        region = in.readString();
        blockAds = in.readBool();
        compress = in.readBool();
        const unsigned count = in.readUInt();
        // The loop also stops once the reader is no longer good, so a truncated or broken document
        // yields fewer endpoints than its count rather than default ones.
        for (unsigned i = 0; i < count && in.good(); ++i) {
            Endpoint e;
            in.beginSubObject();
            e.read(in);
            in.endSubObject();
            endpoints.push_back(e);
        }
    }
    std::string user = "a1b2c3d4e5f6a7b8c9d0";
    std::string password = "q8Zr!x2 m9#Lp0vT";
    std::string region = "de";
    bool blockAds = true;
    bool compress = false;
    std::vector<Endpoint> endpoints;
};

// The writer and the reader both register through this function, so both sides map StartCommand to
// the same type name.
void registerCommand(qvIO::MessageRegistry& registry) {
    registry.registerType<StartCommand>("com.quenvar.vpn.start");
}

// command must point at a live StartCommand before qvIO::write runs, since writeObjects
// dereferences it. It also uses out, which createWriteInterface makes and hands to the list as a
// raw pointer while the writer keeps ownership.
struct CommandWriter : qvIO::Writer {
    const StartCommand* command = nullptr;
    std::unique_ptr<qvIO::BaseWriteInterface> out;
    void registerTypes(qvIO::MessageRegistry& registry) override { registerCommand(registry); }
    void createWriteInterface(qvIO::WriteInterfaceList& list, qvIO::MessageRegistry& registry,
                              qvIO::WriteContext& context) override {
        out = std::make_unique<qvIO::BaseWriteInterface>(context, registry, list);
        list.emplace_back(typeid(qvIO::BaseWriteInterface), out.get());
    }
    void writeObjects(qvIO::WriteInterfaceList&) override { out->registry().write(*command, *out); }
};

struct CommandReader : qvIO::Reader {
    std::shared_ptr<StartCommand> last;
    void registerTypes(qvIO::MessageRegistry& registry) override {
        registerCommand(registry);
        // The handler captures this and keeps the most recently read StartCommand in last.
        registry.objectRead.connect(
            [this](const std::string&, const qvIO::ReadObject& object) { last = object.as<StartCommand>(); });
    }
};

// Builds the default command's text once, so BM_ReadCommand times only parsing.
std::string document() {
    StartCommand command;
    CommandWriter writer;
    writer.command = &command;
    std::ostringstream text;
    qvIO::write(text, writer);
    return text.str();
}

void BM_WriteCommand(benchmark::State& state) {
    StartCommand command;
    CommandWriter writer;
    writer.command = &command;
    // The command and writer are made once; each iteration writes into a fresh stream, and the
    // text's size is kept so the write is not optimized away.
    for (auto _ : state) {
        std::ostringstream text;
        benchmark::DoNotOptimize(qvIO::write(text, writer));
        benchmark::DoNotOptimize(text.str().size());
    }
}
BENCHMARK(BM_WriteCommand);

void BM_ReadCommand(benchmark::State& state) {
    const std::string text = document();
    // Reports the document's size beside the timing.
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        CommandReader reader;
        std::istringstream input(text);
        benchmark::DoNotOptimize(qvIO::read(input, reader));
    }
}
BENCHMARK(BM_ReadCommand);

void BM_EncryptedRoundTrip(benchmark::State& state) {
    StartCommand command;
    CommandWriter writer;
    writer.command = &command;
    for (auto _ : state) {
        std::stringstream stream;
        // The same passphrase is given to write and read, and the stream is rewound by neither, so
        // each iteration times both directions on one stream.
        qvIO::write(stream, writer, "a passphrase of forty-eight characters, give or");
        CommandReader reader;
        benchmark::DoNotOptimize(qvIO::read(stream, reader, "a passphrase of forty-eight characters, give or"));
    }
}
BENCHMARK(BM_EncryptedRoundTrip);

}  // namespace
