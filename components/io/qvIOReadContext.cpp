#include "qvIOReadContext.h"

#include "qvCORLog.h"
#include "qvIOMessage.h"
#include "qvIOMessageIOBuffer.h"
#include "qvIOReferenceMap.h"

#include <exception>

namespace qvIO {

void ReadContext::readDocument() {
    if (!input_.good()) setState(kBad);
    if (good()) parse();
    if (good()) {
        pushBuffer();
        try {
            while (good()) readMessage();
        } catch (const std::exception& error) {
            // A type's read code or a reader's slot gave up (allocation, a refused value):
            // the document fails like any other bad document; the program goes on.
            QV_LOG_WARN(kLog, "Reading a document failed: " << error.what());
            setState(kBad);
        }
        popBuffer();
        endDocument();
    }
    if (state() == kEndOfData) setState(kGood);
}

void ReadContext::readMessage() {
    referenceId_ = 0;
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer->readBeginMessage()) {
        if (state() != kEndOfData) setState(kBad);
        return;
    }
    referenceId_ = readInt();
    if (!good()) return;
    // A reserved id fails the document, but the object is still read and handed over
    // first; reading stops after it.
    const bool refused = referenceId_ == ReferenceMap::kNoObject || referenceId_ == ReferenceMap::kNoId;
    buffer->message->reader();
    if (refused) {
        QV_LOG_WARN(kLog, "Document refused: message \"" << buffer->message->name << "\" has the reserved id "
                                                          << referenceId_);
        setState(kBad);
    }
    if (good() && !buffer->readEndMessage()) setState(kBad);
}

void ReadContext::beginSubObject() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer || !good()) return;
    buffer->extensionStack.push_back(false);
    buffer->readBeginSubObject();
}

void ReadContext::endSubObject() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer || !good()) return;
    buffer->readEndSubObject();
    if (buffer->extensionStack.size() > 1) buffer->extensionStack.pop_back();
}

void ReadContext::beginExtension() {
    MessageIOBuffer* buffer = currentBuffer();
    if (!buffer || !good()) return;
    if (buffer->extensionStack.back()) {
        buffer->readEndExtension();
        buffer->extensionStack.back() = false;
        if (!good()) return;
    }
    buffer->extensionStack.back() = true;
    buffer->readBeginExtension();
}

void ReadContext::registerObject(const void* object) {
    MessageIOBuffer* buffer = currentBuffer();
    if (!object || !referenceMap() || !buffer) return;
    referenceMap()->record(referenceId_, object, buffer->message);
}

}  // namespace qvIO
