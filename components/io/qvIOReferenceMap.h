#pragma once
// Reference ids of the top-level objects of one document. The writer numbers the objects it
// meets (1, 2, ...; the same instance written again gets its first number again); the reader
// records each object under the id it read. No operation resolves an id to an object: the id
// is tested, never used to share objects, and recorded objects are never dereferenced.
//
// Ids 0 and -1 are reserved: 0 answers "no object", -1 "an object without an id yet".
// Lives for one read or write pass; used by that pass's thread only.
#include <memory>

namespace qvIO {

struct Message;

class ReferenceMap {
public:
    static constexpr int kNoObject = 0;
    static constexpr int kNoId = -1;

    ReferenceMap();

    // The id of an object: kNoObject for null, kNoId when it has none yet.
    int idOf(const void* object) const;
    // A new id for an object (the counter plus one, recorded both ways); kNoId for a null
    // object or one that has an id already.
    int newId(const void* object);
    // Records (id, object, message); ignored for the reserved ids and for a null object.
    void record(int id, const void* object, const std::shared_ptr<Message>& message);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvIO
