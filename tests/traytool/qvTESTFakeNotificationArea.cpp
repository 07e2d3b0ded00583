/*
 * The fake's service objects and its records. createInstance hands out one of two embedded service
 * objects, chosen by the flags and the requested interface. Both objects forward to registerWith
 * and recordPreference, tagged with generation 7 or 8. registerWith reports every item to the
 * callback before it returns. Set-preference records are taken under mutex_, because they may
 * arrive from the delivering thread.
 */
#include "qvTESTFakeNotificationArea.h"

namespace qvTEST {

using qvTRAY::Result;

const qvTRAY::Item& FakeNotificationArea::addItem(const char* programName) {
    // n counts from 1, so the first item gets value8 0x101, value12 0x201, value20 0x301, and a
    // guid starting 0xA0000001 and ending in byte 1.
    const uint32_t n = static_cast<uint32_t>(items_.size()) + 1;
    qvTRAY::Item item;
    if (programName != nullptr) {
        // names_ is a deque, so adding later names keeps this c_str pointer valid.
        names_.emplace_back(programName);
        item.programName = names_.back().c_str();
    }
    item.pointer4 = &items_;
    item.value8 = 0x100 + n;
    item.value12 = 0x200 + n;
    item.preference = 7;
    item.value20 = 0x300 + n;
    item.guid24 = {0xA0000000 + n, 0xB0B0, 0xC0C0, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(n)}};
    items_.push_back(item);
    // items_ is a deque too: the returned reference survives later addItem calls.
    return items_.back();
}

Result FakeNotificationArea::initialiseThread() {
    ++initialiseCalls_;
    return qvTRAY::kOk;
}

Result FakeNotificationArea::createInstance(const qvTRAY::Guid& classId, uint32_t context,
                                            const qvTRAY::Guid& interfaceId, void** object) {
    // The call is recorded before any check, so rejected creations also appear in creates().
    creates_.push_back({classId, context, interfaceId});
    *object = nullptr;
    // *object was nulled first, so every failing return leaves it null.
    if (!registered || classId != qvTRAY::kNotificationAreaClass) return qvTRAY::kClassNotRegistered;
    if (createsNull) return qvTRAY::kOk;
    // Older is tried first; the requested interface id decides which object is returned.
    if (offersOlder && interfaceId == qvTRAY::kOlderServiceInterface) {
        *object = static_cast<qvTRAY::OlderNotificationService*>(&older_);
    } else if (offersNewer && interfaceId == qvTRAY::kNewerServiceInterface) {
        *object = static_cast<qvTRAY::NewerNotificationService*>(&newer_);
    } else {
        return qvTRAY::kNoInterface;
    }
    return qvTRAY::kOk;
}

std::vector<FakeNotificationArea::PreferenceCall> FakeNotificationArea::preferenceCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preferenceCalls_;
}

Result FakeNotificationArea::Older::registerCallback(qvTRAY::NotificationCallback* callback) {
    return area->registerWith(7, callback, nullptr);
}

Result FakeNotificationArea::Older::setPreference(const qvTRAY::Item* item) { return area->recordPreference(7, item); }

Result FakeNotificationArea::Newer::registerCallback(qvTRAY::NotificationCallback* callback, uint32_t* value) {
    return area->registerWith(8, callback, value);
}

Result FakeNotificationArea::Newer::setPreference(const qvTRAY::Item* item) { return area->recordPreference(8, item); }

// Like the real service: ask the object for its callback interface, then report every item
// before returning.
Result FakeNotificationArea::registerWith(int generation, qvTRAY::NotificationCallback* callback, uint32_t* value) {
    void* asked = nullptr;
    // The callback counts only if its query succeeds and yields the same pointer.
    const bool answered = callback != nullptr &&
                          callback->queryInterface(qvTRAY::kNotificationCallbackInterface, &asked) == qvTRAY::kOk &&
                          asked == callback;
    // The older form passes null, giving valueGiven false and value 0.
    registrations_.push_back({generation, value != nullptr, value != nullptr ? *value : 0, answered});
    // A rejected registration is still recorded, but no items are delivered.
    if (!answered) return qvTRAY::kNoInterface;
    if (deliverOnThread) {
        // Joining here means every notify call ends before registerWith returns.
        std::thread delivering([this, callback] { deliver(callback); });
        delivering.join();
    } else {
        deliver(callback);
    }
    return qvTRAY::kOk;
}

void FakeNotificationArea::deliver(qvTRAY::NotificationCallback* callback) {
    uint32_t event = 0;
    // Events are numbered from 0, in the order the items were added.
    for (const qvTRAY::Item& item : items_) callback->notify(event++, &item);
}

Result FakeNotificationArea::recordPreference(int generation, const qvTRAY::Item* item) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The item is copied as it stands during the call; a null programName is kept as "".
    preferenceCalls_.push_back({generation, item, *item, item->programName != nullptr ? item->programName : "",
                                std::this_thread::get_id()});
    return qvTRAY::kOk;
}

}  // namespace qvTEST
