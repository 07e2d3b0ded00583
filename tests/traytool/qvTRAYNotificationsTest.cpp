/*
 * Checks the tray notification callback on its own. queryInterface hands out the callback's
 * NotificationCallback view only for the unknown and callback interface identifiers, and sets the
 * out pointer to null for every other identifier. notify answers kOk but never reaches the handler
 * for an item that has no record or no program name.
 */
#include "qvTRAYNotifications.h"

#include <gtest/gtest.h>

namespace {

using qvTRAY::Guid;

// One queryInterface probe: the identifier asked for, the result expected, and whether the out
// pointer must come back as the callback's NotificationCallback address (true) or as null (false).
struct QueryCase {
    Guid interfaceId;
    qvTRAY::Result expected;
    bool self;  // *object is the callback; otherwise null
    const char* name;
};

TEST(TrayNotifications, QueryInterfaceAnswersForItsTwoInterfacesOnly) {
    qvTRAY::Notifications callback("Quenvar VPN", 2, nullptr);
    const Guid other = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    const QueryCase cases[] = {
        {qvTRAY::kUnknownInterface, qvTRAY::kOk, true, "IUnknown"},
        {qvTRAY::kNotificationCallbackInterface, qvTRAY::kOk, true, "the callback interface"},
        {qvTRAY::kNewerServiceInterface, qvTRAY::kNoInterface, false, "a service interface"},
        {other, qvTRAY::kNoInterface, false, "any other"},
    };
    for (const QueryCase& c : cases) {
        // Seeded with an address no answer can have, so the check below shows that queryInterface
        // overwrote it on every path, the refused ones included.
        void* object = &callback + 1;  // anything but the answer
        EXPECT_EQ(callback.queryInterface(c.interfaceId, &object), c.expected) << c.name;
        EXPECT_EQ(object, c.self ? static_cast<void*>(static_cast<qvTRAY::NotificationCallback*>(&callback)) : nullptr)
            << c.name;
    }
    EXPECT_EQ(callback.queryInterface(qvTRAY::kUnknownInterface, nullptr), qvTRAY::kPointerError);
    // addRef and release both answer 1, so no call sequence frees the stack-held callback through
    // a count.
    EXPECT_EQ(callback.addRef(), 1u);
    EXPECT_EQ(callback.release(), 1u);
}

// Items the service reports without a record or without a name match nothing, whatever the
// match text, and notify still answers S_OK.
TEST(TrayNotifications, ItemsWithoutANameMatchNothing) {
    int calls = 0;
    // Both a real match text and the empty text are tried. In the tool tests the empty text
    // matches every named item, so even that must not reach the handler for an unnamed item.
    for (const char* match : {"Quenvar VPN", ""}) {
        qvTRAY::Notifications callback(match, 2, [&calls](const qvTRAY::Item*) {
            ++calls;
            return qvTRAY::kOk;
        });
        const qvTRAY::Item unnamed;
        EXPECT_EQ(callback.notify(0, &unnamed), qvTRAY::kOk);
        EXPECT_EQ(callback.notify(0, nullptr), qvTRAY::kOk);
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
