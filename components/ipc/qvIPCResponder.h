#pragma once
// The reply channel handed to Command::doPerform, and the receiving program's services.
//
// Services: (run-time type, object) pairs the receiving program lists before performing a
// command; a command finds the object it acts on with service<T>(), the first entry whose
// type is exactly T (compared as types, not as addresses of type descriptors). The responder
// does not own the objects.
//
// Lives for one received message on the thread that received it.
#include <functional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qvIPC {

class Command;

// Serializes one command to a stream; false when it cannot (the program's write-command function).
using CommandWriteFunction = std::function<bool(const Command& command, std::ostream& output)>;

// Runs the writer on the command and a fresh in-memory stream: the text written, or an empty
// text when the writer fails (or throws, which is logged).
std::string serializeToString(const CommandWriteFunction& writer, const Command& command);

class Responder {
public:
    using Services = std::vector<std::pair<const std::type_info*, void*>>;

    explicit Responder(CommandWriteFunction writer);
    // Inline, so a program that only reads commands (the document fuzzer) links no object of qv_ipc.
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Serializes the answer and sends it to the peer the command came from. An answer that
    // cannot be serialized goes out as an empty text.
    void respond(const Command& answer);
    // Delivers one serialized text to the peer the command came from.
    virtual void send(const std::string& text) = 0;
    // Delivers one serialized text to every peer.
    virtual void broadcast(const std::string& text) = 0;

    Services& services() { return services_; }
    template <class T>
    void addService(T& object) {
        services_.emplace_back(&typeid(T), &object);
    }
    // The first listed object of exactly type T, or null.
    template <class T>
    T* service() const {
        for (const auto& entry : services_) {
            if (*entry.first == typeid(T)) return static_cast<T*>(entry.second);
        }
        return nullptr;
    }

    const CommandWriteFunction& writer() const { return writer_; }

private:
    Services services_;
    CommandWriteFunction writer_;
};

}  // namespace qvIPC
