/*
 * Lays out the nesting of written objects. Each top-level object gets a pushed and popped buffer,
 * and inside it a stack of flags, one per open object node, each telling whether that node still
 * has an extension open.
 */
#include "qvIOWriteContext.h"

#include "qvCORLog.h"
#include "qvIOMessageIOBuffer.h"
#include "qvIOMessageRegistry.h"
#include "qvIOReferenceMap.h"

namespace qvIO {

void WriteContext::beginMessage(const char* typeName, const void* object) {
    // The buffer is pushed before the registry check, so the caller's endMessage pops it even when
    // the message fails.
    pushBuffer();
    MessageIOBuffer* buffer = currentBuffer();
    std::shared_ptr<Message> message = registry() ? registry()->messageFor(typeName) : nullptr;
    if (!message) {
        QV_LOG_ERROR(kLog, "Cannot begin a message of the unregistered type \"" << typeName << "\"");
        setState(kBad);
        return;
    }
    buffer->writeBeginMessage(message);
    if (object && referenceMap()) {
        int id = referenceMap()->idOf(object);
        // A repeated instance keeps its first id; an unseen one gets the next, so the first object
        // written is 1 and the next new one 2.
        if (id == ReferenceMap::kNoId) id = referenceMap()->newId(object);
        referenceMap()->record(id, object, message);
        writeInt(id);
    }
}

void WriteContext::endMessage() {
    closePendingExtension();
    if (MessageIOBuffer* buffer = currentBuffer(); buffer && buffer->message) buffer->writeEndMessage();
    popBuffer();
}

void WriteContext::beginSubObject() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer) {
        setState(kBad);
        return;
    }
    buffer->extensionStack.push_back(false);
    buffer->writeBeginSubObject();
}

void WriteContext::endSubObject() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer || buffer->extensionStack.size() < 2) {
        setState(kBad);
        return;
    }
    closePendingExtension();
    buffer->writeEndSubObject();
    buffer->extensionStack.pop_back();
}

void WriteContext::beginExtension() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer) {
        setState(kBad);
        return;
    }
    closePendingExtension();
    // Only the innermost node's flag is set; closePendingExtension clears it when that node ends
    // or a later extension begins.
    buffer->extensionStack.back() = true;
    buffer->writeBeginExtension();
}

void WriteContext::closePendingExtension() {
    MessageIOBuffer* buffer = currentBuffer();
    if (buffer && buffer->extensionStack.back()) {
        buffer->writeEndExtension();
        buffer->extensionStack.back() = false;
    }
}

}  // namespace qvIO
