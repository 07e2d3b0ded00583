/*
 * Maps OpenVPN's state names to Value and Value to display names through one table indexed by
 * Value; the table's order must follow the enumeration.
 */
#include "qvOVPNModelState.h"

#include <cstddef>

namespace qvOVPN {
namespace Model {
namespace State {
namespace {

struct Entry {
    const char* openVPNName;  // null: no name of OpenVPN's maps here by itself
    const char* displayName;
};

// Indexed by Value.
constexpr Entry kStates[] = {
    {"CONNECTING", "Connecting"},
    {"TCP_CONNECT", "TCPConnect"},
    {"WAIT", "Wait"},
    {"AUTH", "Auth"},
    {"GET_CONFIG", "GetConfig"},
    {"ASSIGN_IP", "AssignIP"},
    {"ADD_ROUTES", "AddRoutes"},
    {"CONNECTED", "Connected"},
    {nullptr, "ReconnectingRestart"},
    {nullptr, "ReconnectingInitInstance"},
    {"EXITING", "Exiting"},
    {nullptr, "<unknown>"},
};
// Twelve entries, one per enumerator, so Unknown is always a valid index.
constexpr std::size_t kStateCount = sizeof(kStates) / sizeof(kStates[0]);

}  // namespace

std::string toString(Value value) {
    const int index = static_cast<int>(value);
    // Guards numbers from outside the enumeration: -1 or 12 both show "<unknown>".
    if (index < 0 || static_cast<std::size_t>(index) >= kStateCount) return kStates[Unknown].displayName;
    return kStates[index].displayName;
}

Value fromString(const std::string& name, const std::string& reason) {
    // RECONNECTING is checked first because its entries carry no OpenVPN name. Only the exact
    // reason "init_instance" picks ReconnectingInitInstance.
    if (name == "RECONNECTING") return reason == "init_instance" ? ReconnectingInitInstance : ReconnectingRestart;
    for (std::size_t i = 0; i < kStateCount; ++i) {
        // Only OpenVPN's names are compared, exactly, so "Connected" or "connected" gives Unknown.
        if (kStates[i].openVPNName != nullptr && name == kStates[i].openVPNName) return static_cast<Value>(i);
    }
    return Unknown;
}

}  // namespace State
}  // namespace Model
}  // namespace qvOVPN
