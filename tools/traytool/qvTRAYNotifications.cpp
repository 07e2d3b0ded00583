/*
 * Implements the callback the service calls for each reported icon: queryInterface hands the
 * object out only as the callback or base interface, and notify filters items by a substring test
 * on the program name and passes a copy carrying the configured preference to the stored
 * set-preference function.
 */
#include "qvTRAYNotifications.h"

#include <cstring>
#include <utility>

namespace qvTRAY {

Notifications::Notifications(const char* matchText, uint32_t preference, SetPreference setPreference)
    : matchText_(matchText), preference_(preference), setPreference_(std::move(setPreference)) {}

Result Notifications::queryInterface(const Guid& interfaceId, void** object) {
    if (object == nullptr) return kPointerError;
    if (interfaceId == kNotificationCallbackInterface || interfaceId == kUnknownInterface) {
        *object = static_cast<NotificationCallback*>(this);
        addRef();
        return kOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32_t Notifications::addRef() { return 1; }

uint32_t Notifications::release() { return 1; }

Result Notifications::notify(uint32_t /*event*/, const Item* item) {
    if (item == nullptr || item->programName == nullptr || matchText_ == nullptr) return kOk;
    if (std::strstr(item->programName, matchText_) == nullptr) return kOk;
    // The copy leaves the service's item untouched; only its preference field differs from what
    // was reported.
    Item copy = *item;
    copy.preference = preference_;
    if (setPreference_) setPreference_(&copy);  // its result is not looked at
    return kOk;
}

}  // namespace qvTRAY
