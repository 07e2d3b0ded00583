/*
 * Runs a service body under a ServiceManager and drives its reported status through a fixed table
 * of request sequences. run hands serviceMain to the manager's dispatch; serviceMain registers
 * handleControl and runs the start sequence, and each later control runs its own sequence. The
 * state lives in status_ behind statusMutex_, and every report reaches the manager while that
 * mutex is held. install, start and uninstall call the manager's management operations in order
 * and log the first step that fails.
 */
#include "qvOSWindowsService.h"

#include <exception>

#include "qvCORLog.h"

namespace qvOS {

WindowsService::WindowsService(const std::string& name, std::shared_ptr<ServiceManager> manager)
    : name_(name), manager_(std::move(manager)), status_(std::make_unique<ServiceStatus>()) {}

WindowsService::~WindowsService() = default;

bool WindowsService::run() {
    // run returns whatever dispatch returns; the lambdas capture this, so the object must outlive
    // the dispatch.
    return manager_->dispatch(name_, [this](int argc, char** argv) { serviceMain(argc, argv); });
}

// Every request's status sequence, the table of the header: the report before its handler,
// after it returns, and when it throws. Nothing else changes the reported state.
struct WindowsService::Sequence {
    // Pending reports with a fresh checkpoint, Final with checkpoint 0 and the step's exit code,
    // and None reports nothing.
    enum class Report { None, Pending, Final, Previous };  // Previous: the state before the request
    struct Step {
        Report report;
        uint32_t state;
        uint32_t exitCode = 0;  // of a final report
    };
    uint32_t request;  // a control code, or kStartRequest
    Step before;
    void (*handler)(WindowsService& service, int argc, char** argv);
    Step after;
    Step failed;
};

const WindowsService::Sequence* WindowsService::sequenceOf(uint32_t request) {
    using Report = Sequence::Report;
    // The table is read one row at a time. For Pause, the row reports PausePending, then Paused as
    // a pending report if onPause returns, or Running as final if it throws. A throwing onStop
    // restores the state before the request, for example Running.
    static const Sequence kSequences[] = {
        {kStartRequest, {Report::Pending, ServiceState::StartPending},
         [](WindowsService& s, int argc, char** argv) {
             try {
                 s.onStart(argc, argv);
             } catch (const std::exception& error) {
                 QV_LOG_FATAL(kLog, "The service could not start: " << error.what());
                 // The rethrow is required so that runSequence reports the failed step, Stopped
                 // with kStartFailedExitCode, instead of Running.
                 throw;
             } catch (...) {
                 QV_LOG_FATAL(kLog, "The service could not start.");
                 throw;
             }
         },
         {Report::Final, ServiceState::Running}, {Report::Final, ServiceState::Stopped, kStartFailedExitCode}},
        {ServiceControl::Stop, {Report::Pending, ServiceState::StopPending},
         [](WindowsService& s, int, char**) { s.onStop(); },
         {Report::Final, ServiceState::Stopped}, {Report::Previous, 0}},
        {ServiceControl::Pause, {Report::Pending, ServiceState::PausePending},
         [](WindowsService& s, int, char**) { s.onPause(); },
         {Report::Pending, ServiceState::Paused}, {Report::Final, ServiceState::Running}},
        {ServiceControl::Continue, {Report::Pending, ServiceState::ContinuePending},
         [](WindowsService& s, int, char**) { s.onResume(); },
         {Report::Final, ServiceState::Running}, {Report::Pending, ServiceState::Paused}},
        {ServiceControl::Shutdown, {Report::None, 0},
         [](WindowsService& s, int, char**) { s.onShutdown(); },
         {Report::Final, ServiceState::Stopped}, {Report::None, 0}},
    };
    for (const Sequence& sequence : kSequences) {
        if (sequence.request == request) return &sequence;
    }
    return nullptr;  // interrogate and unknown codes change nothing
}

void WindowsService::runSequence(uint32_t request, int argc, char** argv) {
    const Sequence* sequence = sequenceOf(request);
    if (sequence == nullptr) return;
    // The state is read before the first report so that Previous can restore the state that held
    // before this request.
    const uint32_t previous = currentState();
    auto report = [&](const Sequence::Step& step) {
        switch (step.report) {
            case Sequence::Report::None: break;
            case Sequence::Report::Pending: reportPending(step.state); break;
            case Sequence::Report::Final: reportFinal(step.state, step.exitCode); break;
            case Sequence::Report::Previous: setStatus(previous); break;
        }
    };
    report(sequence->before);
    try {
        sequence->handler(*this, argc, argv);
    } catch (...) {
        report(sequence->failed);
        return;
    }
    report(sequence->after);
}

void WindowsService::serviceMain(int argc, char** argv) {
    // The handler is registered before onStart runs, so controls delivered while it runs already
    // reach handleControl. If registration fails, nothing is reported at all.
    if (!manager_->registerControlHandler(name_, [this](uint32_t control) { handleControl(control); })) return;
    runSequence(kStartRequest, argc, argv);
}

void WindowsService::handleControl(uint32_t control) {
    if (control != kStartRequest) runSequence(control, 0, nullptr);  // a start comes only through serviceMain
}

uint32_t WindowsService::exitCode() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_->exitCode;
}

uint32_t WindowsService::currentState() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_->currentState;
}

void WindowsService::reportPending(uint32_t state) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_->currentState = state;
    status_->exitCode = 0;
    // checkpoint_ only grows across pending reports, so each one differs from the last.
    status_->checkPoint = ++checkpoint_;
    manager_->reportStatus(*status_);
}

void WindowsService::reportFinal(uint32_t state, uint32_t exitCode) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_->currentState = state;
    status_->exitCode = exitCode;
    // The status carries only whether the exit was nonzero, for example 1 after a failed start.
    status_->serviceSpecificExitCode = exitCode != 0 ? 1 : 0;
    status_->checkPoint = 0;
    manager_->reportStatus(*status_);
}

void WindowsService::setStatus(uint32_t state) {
    // Running and Stopped are restored as final reports with reportFinal's default exit code. Any
    // other state, such as Paused, is restored as a pending report with a new checkpoint.
    if (state == ServiceState::Running || state == ServiceState::Stopped) reportFinal(state);
    else reportPending(state);
}

void WindowsService::install(const std::string& displayName) {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLog, "Could not open handle to service control manager.");
        return;
    }
    const std::string path = manager_->programPath();
    if (path.empty()) {
        QV_LOG_WARN(kLog, "Could not determine service path.");
        return;
    }
    if (!manager_->createService(name_, displayName, path)) {
        QV_LOG_WARN(kLog, "Could not install service");
        return;
    }
    QV_LOG_INFO(kLog, "Service " << name_ << " installed successfully.");
}

void WindowsService::start() {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLog, "Could not open handle to service control manager.");
        return;
    }
    if (!manager_->openService(name_)) {
        QV_LOG_WARN(kLog, "Could not open service: " << manager_->lastError());
        return;
    }
    if (!manager_->startService(name_)) {
        QV_LOG_WARN(kLog, "Could not start service: " << manager_->lastError());
        return;
    }
    QV_LOG_INFO(kLog, "Service " << name_ << " started successfully.");
}

void WindowsService::uninstall() {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLog, "Could not open handle to service control manager.");
        return;
    }
    if (!manager_->openService(name_)) {
        QV_LOG_WARN(kLog, "Could not open service for removal");
        return;
    }
    // stopService fails when the service isn't running. In that case deletion goes ahead without
    // waiting.
    if (manager_->stopService(name_)) {
        QV_LOG_INFO(kLog, "Stopping service " << name_ << ".");
        waitForServiceStop();
    }
    if (manager_->deleteService(name_)) QV_LOG_INFO(kLog, "Service " << name_ << " removed successfully.");
    else QV_LOG_WARN(kLog, "Could not remove service " << name_ << ".");
}

// Polls once a second while the state is StopPending. For StopPending, StopPending, Stopped,
// success is logged. A first reply of Running, or a failed first query that leaves last at 0, logs
// the failure.
void WindowsService::waitForServiceStop() {
    uint32_t last = 0;
    for (;;) {
        manager_->sleepMilliseconds(1000);
        const uint32_t state = manager_->queryState(name_);
        if (state == 0) break;  // the query failed: the state read before decides
        last = state;
        if (state != ServiceState::StopPending) break;
    }
    if (last == ServiceState::Stopped) QV_LOG_INFO(kLog, "Service stopped successfully.");
    else QV_LOG_WARN(kLog, "Service failed to stop.");
}

}  // namespace qvOS
