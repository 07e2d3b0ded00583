#pragma once
// The caller's side of a read pass (qvIO::read): which types it accepts and where the objects
// go. Belongs to the caller and outlives the pass.
//
//     class MyReader : public qvIO::Reader {
//         void registerTypes(qvIO::MessageRegistry& registry) override {
//             registry.registerType<Foo>("com.quenvar.foo");
//             registry.objectRead.connect([this](const std::string&, const qvIO::ReadObject& o) {
//                 if (auto foo = o.as<Foo>()) foo_ = foo;   // keep it; the rest is freed
//             });
//         }
//     };
namespace qvIO {

class MessageRegistry;
class ReadInterface;

class Reader {
public:
    virtual ~Reader() = default;
    // Registers every type this reader accepts and connects to registry.objectRead.
    virtual void registerTypes(MessageRegistry& registry) = 0;
    // Called once before the parse.
    virtual void beginReading(ReadInterface& readInterface) {}
};

}  // namespace qvIO
