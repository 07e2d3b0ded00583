#pragma once
// The caller's side of a write pass (qvIO::write). Belongs to the caller and outlives the
// pass; the write interface it creates must not be used after the pass.
#include "qvIOInterfaces.h"

namespace qvIO {

class MessageRegistry;
class WriteContext;

class Writer {
public:
    virtual ~Writer() = default;
    // Registers every type this writer writes.
    virtual void registerTypes(MessageRegistry& registry) = 0;
    // Creates the writer's BaseWriteInterface subclass on (context, registry, list), keeps it
    // and adds it to the list under its type.
    virtual void createWriteInterface(WriteInterfaceList& interfaces, MessageRegistry& registry,
                                      WriteContext& context) = 0;
    // Writes the writer's object or objects through its interface.
    virtual void writeObjects(WriteInterfaceList& interfaces) = 0;
};

}  // namespace qvIO
