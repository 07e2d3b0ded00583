#pragma once
// One registered type name of a MessageRegistry. The read buffer keeps the Message of the
// message node it has entered and calls `reader` to read (and announce) that node's object.
// Shared by the registry's two lookup maps; lives as long as the registry of the pass.
#include <functional>
#include <string>

namespace qvIO {

struct Message {
    std::string name;              // the registered type name, as in the document
    std::function<void()> reader;  // bound to the type's ObjectSerializer::readAndAnnounce
};

}  // namespace qvIO
