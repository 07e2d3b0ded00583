// libFuzzer target over qvIO::read: any byte string is a document a peer might send. The
// reader accepts the framework's test types (values of every kind, extensions, arrays) and the
// account model's seven types and the six VPN commands (read, never performed).
// A first byte of 1 sends the rest through the decrypting read instead.
//
// Built with clang (-fsanitize=fuzzer,address,undefined) by tests/io/CMakeLists.txt; qvIOTest
// runs it for a few seconds over the seeds in tests/io/fuzz-seeds.
#include "qvACCTypes.h"
#include "qvIOTestTypes.h"
#include "qvIPCCommandRegistrar.h"
#include "qvVPNCommands.h"

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

int qvIOTest::Counted::alive = 0;

namespace {

struct Array3 {
    Array3() = default;
    explicit Array3(qvIO::ReadInterface&) {}
    void write(qvIO::WriteContext& out) const { out.writeIntArray(values, 3); }
    void read(qvIO::ReadContext& in) {
        unsigned count = in.readUInt();
        in.readIntArray(values, count < 3 ? count : 3);
        double more[2];
        in.readDoubleArray(more, 2);
        in.beginExtension();
        if (in.inExtension()) {
            in.beginSubObject();
            cstring = in.readCString();
            in.endSubObject();
        }
    }
    int values[3] = {};
    std::unique_ptr<char[]> cstring;
};

void registerEverything(qvIO::MessageRegistry& registry) {
    registry.registerType<qvIOTest::Text>("t.text");
    registry.registerType<qvIOTest::AllValues>("t.all");
    registry.registerType<qvIOTest::Endpoint>("t.endpoint");
    registry.registerType<qvIOTest::Counted>("t.counted");
    registry.registerType<Array3>("t.array");
    qvACC::registerTypes(registry);
    qvIPC::CommandRegistrar registrar(registry);
    qvVPN::registerCommands(registrar);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvIOTest::TestReader reader(registerEverything, size % 2 == 0);  // keep the objects or not
    if (size > 0 && data[0] == 1) {
        std::istringstream input(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        qvIO::read(input, reader, "fuzz passphrase");
    } else {
        std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
        qvIO::read(input, reader);
    }
    return 0;
}
