#pragma once
// qvTRAY::Notifications: the tray tool's callback object. For each icon the service reports,
// an item whose program name holds the match text (case-sensitive substring; an empty match
// text is in every name; an item or name that is null matches nothing) is copied, the copy's
// preference set, and the copy handed to the service's set-preference method. The service's
// record is never written.
//
// Reference counting is not used: addRef and release return 1 and the owner keeps the object
// for as long as the registration lasts (the whole run of the tool).
//
// Threads: the service may call notify on any thread, several at once. Everything the object
// holds is set in the constructor, before it is registered, and only read afterwards.
#include <functional>

#include "qvTRAYNotificationArea.h"

namespace qvTRAY {

class Notifications : public NotificationCallback {
public:
    using SetPreference = std::function<Result(const Item* item)>;

    // matchText: not copied; it must outlive the object (the program's argument, used in place).
    Notifications(const char* matchText, uint32_t preference, SetPreference setPreference);

    Result queryInterface(const Guid& interfaceId, void** object) override;
    uint32_t addRef() override;
    uint32_t release() override;
    Result notify(uint32_t event, const Item* item) override;

private:
    const char* const matchText_;
    const uint32_t preference_;
    const SetPreference setPreference_;
};

}  // namespace qvTRAY
