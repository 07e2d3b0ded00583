/*
 * Keeps two maps in step, object address to id and id to (address, message), plus a counter for
 * fresh ids; newId hands out the counter plus one, and record overwrites both entries for whatever
 * id it is given.
 */
#include "qvIOReferenceMap.h"

#include <unordered_map>
#include <utility>

namespace qvIO {

struct ReferenceMap::Impl {
    int counter = 0;
    std::unordered_map<const void*, int> ids;
    std::unordered_map<int, std::pair<const void*, std::shared_ptr<Message>>> objects;
};

ReferenceMap::ReferenceMap() : impl_(std::make_shared<Impl>()) {}

int ReferenceMap::idOf(const void* object) const {
    if (!object) return kNoObject;
    const auto found = impl_->ids.find(object);
    return found == impl_->ids.end() ? kNoId : found->second;
}

int ReferenceMap::newId(const void* object) {
    if (!object || impl_->ids.count(object)) return kNoId;
    // Pre-incremented, so the first id is 1 and never meets the reserved 0 or -1.
    const int id = ++impl_->counter;
    impl_->ids[object] = id;
    impl_->objects[id] = {object, nullptr};
    return id;
}

void ReferenceMap::record(int id, const void* object, const std::shared_ptr<Message>& message) {
    if (id == kNoObject || id == kNoId || !object) return;
    impl_->objects[id] = {object, message};
    impl_->ids[object] = id;
}

}  // namespace qvIO
