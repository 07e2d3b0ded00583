#pragma once
// What the read and write contexts share: the pass's reference map and registry, the buffer
// stack and the state of the pass.
//
// State of a pass (one int, set by the contexts and by type code through setState):
//   0  no error        start of every pass; may become 1 or 2
//   1  end of data     the last message was read (or there was none); turned back to 0 at
//                      the end of the read pass
//   2  bad document    final: reading stops, the pass fails
// Owned by qvIO::read / qvIO::write for one pass; used by the calling thread only.
#include <memory>
#include <vector>

namespace qvIO {

class MessageIOBuffer;
class MessageRegistry;
class ReferenceMap;

class Context {
public:
    static constexpr int kGood = 0;
    static constexpr int kEndOfData = 1;
    static constexpr int kBad = 2;

    Context() = default;
    virtual ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    virtual std::shared_ptr<MessageIOBuffer> createBuffer() = 0;

    int state() const { return state_; }
    bool good() const { return state_ == kGood; }
    // A failure never clears: once bad, a pass stays bad.
    void setState(int state) {
        if (state_ != kBad) state_ = state;
    }

    ReferenceMap* referenceMap() const { return referenceMap_; }
    void setReferenceMap(ReferenceMap* map) { referenceMap_ = map; }
    MessageRegistry* registry() const { return registry_; }
    void setRegistry(MessageRegistry* registry) { registry_ = registry; }

protected:
    MessageIOBuffer* currentBuffer() const { return buffers_.empty() ? nullptr : buffers_.back().get(); }
    void pushBuffer() { buffers_.push_back(createBuffer()); }
    void popBuffer() {
        if (!buffers_.empty()) buffers_.pop_back();
    }

private:
    ReferenceMap* referenceMap_ = nullptr;
    MessageRegistry* registry_ = nullptr;
    std::vector<std::shared_ptr<MessageIOBuffer>> buffers_;
    int state_ = kGood;
};

}  // namespace qvIO
