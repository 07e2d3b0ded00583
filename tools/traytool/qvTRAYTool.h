#pragma once
// qvTRAY::Tool: the tray tool's run, from its command line to its exit code. Built twice
// from one program source, once per generation of the notification-area service; the two
// builds differ only in the service interface asked for, the form of the register call and
// the set-preference method used (qvTRAYNotificationArea.h).
//
//   Pindock7|Pindock8 <text to match> <preference>
//
// With both arguments: the preference is read (qvTRAYPreference.h), the thread joins the
// component runtime (its result not looked at), the service object is created and the
// callback registered; the service then reports every icon it knows and the callback sets
// the preference of those whose program name holds the text. When the service cannot be
// created (on Linux: always) nothing else is called. Errors of the register and
// set-preference calls are not looked at: the exit code is 0 either way. The registration is
// never withdrawn; it ends with the process.
//
// With fewer arguments: no argument is read, the usage line goes to the error stream and
// the exit code is kUsageExitCode.
//
// One thread calls run, once; the callback object stays with the Tool, which the program
// keeps until it exits. The service may call the callback on its own threads meanwhile.
#include <memory>
#include <ostream>

#include "qvTRAYNotificationArea.h"
#include "qvTRAYNotifications.h"

namespace qvTRAY {

// The values are the builds' numbers: Pindock7 and Pindock8.
enum class Generation { Older = 7, Newer = 8 };

class Tool {
public:
    static constexpr int kUsageExitCode = 2;
    // The value the newer generation's register call is given.
    static constexpr uint32_t kNewerRegistrationValue = 10;

    Tool(Generation generation, std::shared_ptr<NotificationArea> area);

    // argv[1] is used in place: it must outlive the Tool.
    int run(int argc, const char* const* argv, std::ostream& errors);

    // "Pindock7" or "Pindock8".
    static const char* programName(Generation generation);

private:
    void registerWith(void* serviceObject, const char* matchText, uint32_t preference);

    const Generation generation_;
    const std::shared_ptr<NotificationArea> area_;
    std::unique_ptr<Notifications> callback_;
};

}  // namespace qvTRAY
