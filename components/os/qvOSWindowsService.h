#pragma once
// qvOS::WindowsService: a service program under a service manager. The derived service
// overrides the five handlers; this class runs them inside the status sequences below (one
// table, sequenceOf in qvOSWindowsService.cpp) and reports every state change to the manager.
//
//   request          before the handler         after it returns     when it throws
//   start            pending StartPending       Running              Stopped, exit code
//                                                                      kStartFailedExitCode
//   stop (1)         pending StopPending        Stopped              the state before, again
//   pause (2)        pending PausePending       pending Paused       Running
//   continue (3)     pending ContinuePending    Running              pending Paused
//   shutdown (5)     -                          Stopped              nothing (swallowed)
//   interrogate (4) and other codes: nothing
//
// A pending report adds one to the checkpoint counter (never reset) and carries it; a final
// report carries checkpoint 0. The exit code is 0 but after a start that threw; the wait hint
// is always 0.
//
// Threads: the dispatcher's thread delivers controls; the service main (start sequence)
// runs on a thread the dispatcher makes. Reports from both are serialised by one mutex,
// which is never held while a handler runs.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "qvOSServiceManager.h"

namespace qvOS {

class WindowsService {
public:
    explicit WindowsService(const std::string& name,
                            std::shared_ptr<ServiceManager> manager = systemServiceManager());
    virtual ~WindowsService();
    WindowsService(const WindowsService&) = delete;
    WindowsService& operator=(const WindowsService&) = delete;

    // The exit code of a start that failed ("service-specific error"; the specific code is 1).
    static constexpr uint32_t kStartFailedExitCode = 1066;

    const std::string& name() const { return name_; }
    // The exit code last reported: non-zero when the start failed (the program must then exit
    // with a failure, so that the service manager restarts it).
    uint32_t exitCode();

    // Hands this service to the dispatcher and blocks until it has stopped; false when the
    // dispatcher could not start.
    bool run();
    // The management operations; each logs its outcome to the logger "os".
    void install(const std::string& displayName);
    void start();
    void uninstall();

    // What the dispatcher calls: the service main function and the control handler.
    void serviceMain(int argc, char** argv);
    void handleControl(uint32_t control);

protected:
    virtual void onStart(int argc, char** argv) {}
    virtual void onPause() {}
    virtual void onResume() {}
    virtual void onStop() {}
    virtual void onShutdown() {}

private:
    struct Sequence;
    // The start request's place in the table (not a control code).
    static constexpr uint32_t kStartRequest = 0xFFFFFFFFu;
    static const Sequence* sequenceOf(uint32_t request);
    // Runs the request's handler inside its status sequence; nothing for a request not in the table.
    void runSequence(uint32_t request, int argc, char** argv);
    void reportPending(uint32_t state);
    void reportFinal(uint32_t state, uint32_t exitCode = 0);
    void setStatus(uint32_t state);  // final for Running and Stopped, else pending
    uint32_t currentState();
    void waitForServiceStop();

    std::string name_;
    std::shared_ptr<ServiceManager> manager_;
    std::mutex statusMutex_;  // guards status_ and checkpoint_
    std::unique_ptr<ServiceStatus> status_;
    uint32_t checkpoint_ = 0;
};

}  // namespace qvOS
