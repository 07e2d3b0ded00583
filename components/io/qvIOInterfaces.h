#pragma once
// The two records a pass hands to type code and to the caller's Reader or Writer.
//
// ReadInterface: (read context, registry, interface list) of one read pass; factories and
// read functions of registered types receive it. BaseWriteInterface: the same for a write
// pass; each Writer derives its own interface from it and adds a write operation for its
// objects (typically: skip a null object, else registry().write(object, *this)).
// Both live exactly as long as their pass.
#include <typeindex>
#include <utility>
#include <vector>

namespace qvIO {

class BaseWriteInterface;
class MessageRegistry;
class ReadContext;
class WriteContext;

// The write interfaces of a pass, under the type of the Writer's interface.
using WriteInterfaceList = std::vector<std::pair<std::type_index, BaseWriteInterface*>>;

class ReadInterface {
public:
    ReadInterface(ReadContext& context, MessageRegistry& registry, WriteInterfaceList& interfaces)
        : context_(context), registry_(registry), interfaces_(interfaces) {}

    ReadContext& context() const { return context_; }
    MessageRegistry& registry() const { return registry_; }
    WriteInterfaceList& interfaces() const { return interfaces_; }

private:
    ReadContext& context_;
    MessageRegistry& registry_;
    WriteInterfaceList& interfaces_;
};

class BaseWriteInterface {
public:
    BaseWriteInterface(WriteContext& context, MessageRegistry& registry, WriteInterfaceList& interfaces)
        : context_(context), registry_(registry), interfaces_(interfaces) {}
    virtual ~BaseWriteInterface() = default;
    BaseWriteInterface(const BaseWriteInterface&) = delete;
    BaseWriteInterface& operator=(const BaseWriteInterface&) = delete;

    WriteContext& context() const { return context_; }
    MessageRegistry& registry() const { return registry_; }
    WriteInterfaceList& interfaces() const { return interfaces_; }

private:
    WriteContext& context_;
    MessageRegistry& registry_;
    WriteInterfaceList& interfaces_;
};

}  // namespace qvIO
