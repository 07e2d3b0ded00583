#pragma once
// The service manager as qvOS::WindowsService sees it: a control dispatcher that runs the
// service's main function and delivers control requests, a status channel, and the
// operations that install, start, stop and remove the service.
//
// On Linux the manager is systemd (qvOSServiceManager_linux.cpp): the program runs in the
// foreground, SIGTERM and SIGINT arrive as the stop control, status goes to $NOTIFY_SOCKET
// where systemd set it, and the service is a unit file driven with systemctl. Tests use a
// fake that records what the service reports.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvOS {

// States of the status record, with the codes the control table speaks in.
struct ServiceState {
    enum Value : uint32_t {
        Stopped = 1,          // not running; nothing follows but a new start
        StartPending = 2,     // the start handler runs; then Running, or Stopped when it failed
        StopPending = 3,      // the stop handler runs; then Stopped (or back to the state before)
        Running = 4,          // serving; then StopPending, PausePending, or Stopped on shutdown
        ContinuePending = 5,  // the resume handler runs; then Running, or Paused when it failed
        PausePending = 6,     // the pause handler runs; then Paused, or Running when it failed
        Paused = 7,           // still serving, reported paused; then ContinuePending
    };
};

// Control requests the dispatcher delivers.
struct ServiceControl {
    enum Value : uint32_t { Stop = 1, Pause = 2, Continue = 3, Interrogate = 4, Shutdown = 5 };
};

// The status record reported to the manager.
struct ServiceStatus {
    uint32_t serviceType = 16;      // own process
    uint32_t currentState = ServiceState::StartPending;
    uint32_t controlsAccepted = 7;  // stop, pause and continue, shutdown
    uint32_t exitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

class ServiceManager {
public:
    using ServiceMain = std::function<void(int argc, char** argv)>;
    using ControlHandler = std::function<void(uint32_t control)>;

    virtual ~ServiceManager() = default;

    // Runs serviceMain on a thread of its own and delivers controls to the handler registered
    // from it, until the service reports Stopped. False when the dispatcher cannot start.
    virtual bool dispatch(const std::string& name, ServiceMain serviceMain) = 0;
    // Called from the service main: registers the handler; false when that fails.
    virtual bool registerControlHandler(const std::string& name, ControlHandler handler) = 0;
    virtual void reportStatus(const ServiceStatus& status) = 0;

    // The management side. Operations that fail give false; lastError() tells why in a number.
    virtual bool openManager() = 0;
    virtual std::string programPath() = 0;  // empty when unknown
    virtual bool createService(const std::string& name, const std::string& displayName,
                               const std::string& programPath) = 0;
    virtual bool openService(const std::string& name) = 0;
    virtual bool startService(const std::string& name) = 0;
    // Sends the stop control; false when the service refuses it (for instance: not running).
    virtual bool stopService(const std::string& name) = 0;
    // The current state, or 0 when it cannot be queried.
    virtual uint32_t queryState(const std::string& name) = 0;
    virtual bool deleteService(const std::string& name) = 0;
    virtual int lastError() const = 0;
    virtual void sleepMilliseconds(unsigned milliseconds) = 0;
};

// This machine's manager (systemd).
std::shared_ptr<ServiceManager> systemServiceManager();

}  // namespace qvOS
