#pragma once
// The node-level layer under the contexts: opening and closing message, object and extension
// nodes. One buffer is pushed per message while writing, one for the whole document while
// reading. The property-tree buffer (qvIOPropertyTreeContext.cpp) is the only implementation.
//
// The extension stack has one flag per object level (one at construction for the message
// level): whether an extension is open (writing) or was asked for (reading) at that level.
#include <memory>
#include <vector>

namespace qvIO {

struct Message;

class MessageIOBuffer {
public:
    MessageIOBuffer() : extensionStack(1, false) {}
    virtual ~MessageIOBuffer() = default;
    MessageIOBuffer(const MessageIOBuffer&) = delete;
    MessageIOBuffer& operator=(const MessageIOBuffer&) = delete;

    virtual void writeBeginMessage(const std::shared_ptr<Message>& message) = 0;
    virtual void writeEndMessage() = 0;
    virtual void writeBeginSubObject() = 0;
    virtual void writeEndSubObject() = 0;
    virtual void writeBeginExtension() = 0;
    virtual void writeEndExtension() = 0;

    // false at the end of the document (state 1) or for a node that is not a message of a
    // registered type (the caller sets state 2).
    virtual bool readBeginMessage() = 0;
    virtual bool readEndMessage() = 0;
    virtual bool readBeginSubObject() = 0;
    virtual bool readEndSubObject() = 0;
    virtual bool readBeginExtension() = 0;
    virtual bool inExtension() const = 0;
    virtual bool readEndExtension() = 0;

    std::shared_ptr<Message> message;  // the message begun (writing) or entered (reading)
    std::vector<bool> extensionStack;
};

}  // namespace qvIO
