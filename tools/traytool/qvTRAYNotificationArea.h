#pragma once
// The notification-area service as the tray tool sees it: the thread's component runtime
// that creates the service object, the service object in its two generations, the callback
// the service calls once per known icon, and the item record that crosses in both directions.
//
// On Windows this is the shell's notification-area COM service. On Linux no such service
// exists: systemNotificationArea() (qvTRAYNotificationArea_linux.cpp) reports the service
// class as not registered, so the tool ends at once. Tests use an in-process fake that can
// deliver its items from a thread of its own.
//
// Item record (40 bytes on Windows, little-endian, 32-bit pointers; here the same fields in
// native form):
//
//   offset size  field         the tool
//   0      4     programName   NUL-terminated name of the program owning the icon; searched
//   4      4     pointer4      copied
//   8      4     value8        copied
//   12     4     value12       copied
//   16     4     preference    replaced by the preference from the command line
//   20     4     value20       copied
//   24     16    guid24        copied
//
// Program names are UTF-8 here (UTF-16 on Windows); the tool compares code units, so a
// case-sensitive substring search means the same in both.
//
// Service interface methods, counted from 0 in the Windows interface order (0 to 2 are the
// reference-counting base's):
//
//   generation  register callback                                     set preference
//   older (7)   method 3 (callback)                                    method 4 (item)
//   newer (8)   method 3 (callback, pointer to a 32-bit value of 10)   method 5 (item)
//
// The service calls notify once for each icon it knows, on a thread of its choosing, before
// the register call returns.
#include <cstdint>
#include <memory>

namespace qvTRAY {

// A component result code; the top bit marks a failure.
using Result = uint32_t;
constexpr Result kOk = 0;
constexpr Result kNoInterface = 0x80004002;
constexpr Result kPointerError = 0x80004003;
constexpr Result kClassNotRegistered = 0x80040154;
inline bool failed(Result result) { return (result & 0x80000000u) != 0; }

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline bool operator==(const Guid& a, const Guid& b) {
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}
inline bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

// Public identifiers of the notification-area service.
constexpr Guid kNotificationAreaClass = {0x25DEAD04, 0x1EAC, 0x4911, {0x9E, 0x3A, 0xAD, 0x0A, 0x4A, 0xB5, 0x60, 0xFD}};
constexpr Guid kOlderServiceInterface = {0xFB852B2C, 0x6BAD, 0x4605, {0x95, 0x51, 0xF1, 0x5F, 0x87, 0x83, 0x09, 0x35}};
constexpr Guid kNewerServiceInterface = {0xD133CE13, 0x3537, 0x48BA, {0x93, 0xA7, 0xAF, 0xCD, 0x5D, 0x20, 0x53, 0xB4}};
constexpr Guid kNotificationCallbackInterface = {0xD782CCBA, 0xAFB0, 0x43F1, {0x94, 0xDB, 0xFD, 0xA3, 0x77, 0x9E, 0xAC, 0xCB}};
constexpr Guid kUnknownInterface = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The service object lives in another process.
constexpr uint32_t kLocalServer = 4;

struct Item {
    const char* programName = nullptr;
    const void* pointer4 = nullptr;
    uint32_t value8 = 0;
    uint32_t value12 = 0;
    uint32_t preference = 0;
    uint32_t value20 = 0;
    Guid guid24 = {};
};

// What the service calls back; the tool's own object implements it.
class NotificationCallback {
public:
    virtual ~NotificationCallback() = default;
    virtual Result queryInterface(const Guid& interfaceId, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    // event: the service's event code; item: the icon's record, valid during the call.
    virtual Result notify(uint32_t event, const Item* item) = 0;
};

// The service object of the older generation (kOlderServiceInterface).
class OlderNotificationService {
public:
    virtual ~OlderNotificationService() = default;
    virtual Result registerCallback(NotificationCallback* callback) = 0;
    virtual Result setPreference(const Item* item) = 0;
};

// The service object of the newer generation (kNewerServiceInterface).
class NewerNotificationService {
public:
    virtual ~NewerNotificationService() = default;
    virtual Result registerCallback(NotificationCallback* callback, uint32_t* value) = 0;
    virtual Result setPreference(const Item* item) = 0;
};

// The thread's component runtime.
class NotificationArea {
public:
    virtual ~NotificationArea() = default;
    // Joins the calling thread to the multithreaded apartment.
    virtual Result initialiseThread() = 0;
    // Creates an object of the class with the interface asked for. On success *object is an
    // OlderNotificationService* or a NewerNotificationService* (after the interface id),
    // owned by the runtime for the rest of the process; on failure it is null.
    virtual Result createInstance(const Guid& classId, uint32_t context, const Guid& interfaceId,
                                  void** object) = 0;
};

// This machine's runtime.
std::shared_ptr<NotificationArea> systemNotificationArea();

}  // namespace qvTRAY
