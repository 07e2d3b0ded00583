#include "qvOSWindowsService.h"

#include <exception>

#include "qvCORLog.h"

namespace qvOS {
namespace {
constexpr char kLogger[] = "os";
}

WindowsService::WindowsService(const std::string& name, std::shared_ptr<ServiceManager> manager)
    : name_(name), manager_(std::move(manager)), status_(std::make_unique<ServiceStatus>()) {}

WindowsService::~WindowsService() = default;

bool WindowsService::run() {
    return manager_->dispatch(name_, [this](int argc, char** argv) { serviceMain(argc, argv); });
}

void WindowsService::serviceMain(int argc, char** argv) {
    if (!manager_->registerControlHandler(name_, [this](uint32_t control) { handleControl(control); })) return;
    reportPending(ServiceState::StartPending);
    try {
        onStart(argc, argv);
    } catch (const std::exception& error) {
        QV_LOG_FATAL(kLogger, "The service could not start: " << error.what());
        reportFinal(ServiceState::Stopped, kStartFailedExitCode);
        return;
    } catch (...) {
        QV_LOG_FATAL(kLogger, "The service could not start.");
        reportFinal(ServiceState::Stopped, kStartFailedExitCode);
        return;
    }
    reportFinal(ServiceState::Running);
}

void WindowsService::handleControl(uint32_t control) {
    switch (control) {
        case ServiceControl::Stop: {
            const uint32_t before = currentState();
            reportPending(ServiceState::StopPending);
            try {
                onStop();
            } catch (...) {
                setStatus(before);
                return;
            }
            reportFinal(ServiceState::Stopped);
            return;
        }
        case ServiceControl::Pause:
            reportPending(ServiceState::PausePending);
            try {
                onPause();
            } catch (...) {
                reportFinal(ServiceState::Running);
                return;
            }
            reportPending(ServiceState::Paused);
            return;
        case ServiceControl::Continue:
            reportPending(ServiceState::ContinuePending);
            try {
                onResume();
            } catch (...) {
                reportPending(ServiceState::Paused);
                return;
            }
            reportFinal(ServiceState::Running);
            return;
        case ServiceControl::Shutdown:
            try {
                onShutdown();
            } catch (...) {
                return;
            }
            reportFinal(ServiceState::Stopped);
            return;
        default:
            return;  // interrogate and unknown codes change nothing
    }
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
    status_->checkPoint = ++checkpoint_;
    manager_->reportStatus(*status_);
}

void WindowsService::reportFinal(uint32_t state, uint32_t exitCode) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    status_->currentState = state;
    status_->exitCode = exitCode;
    status_->serviceSpecificExitCode = exitCode != 0 ? 1 : 0;
    status_->checkPoint = 0;
    manager_->reportStatus(*status_);
}

void WindowsService::setStatus(uint32_t state) {
    if (state == ServiceState::Running || state == ServiceState::Stopped) reportFinal(state);
    else reportPending(state);
}

void WindowsService::install(const std::string& displayName) {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLogger, "Could not open handle to service control manager.");
        return;
    }
    const std::string path = manager_->programPath();
    if (path.empty()) {
        QV_LOG_WARN(kLogger, "Could not determine service path.");
        return;
    }
    if (!manager_->createService(name_, displayName, path)) {
        QV_LOG_WARN(kLogger, "Could not install service");
        return;
    }
    QV_LOG_INFO(kLogger, "Service " << name_ << " installed successfully.");
}

void WindowsService::start() {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLogger, "Could not open handle to service control manager.");
        return;
    }
    if (!manager_->openService(name_)) {
        QV_LOG_WARN(kLogger, "Could not open service: " << manager_->lastError());
        return;
    }
    if (!manager_->startService(name_)) {
        QV_LOG_WARN(kLogger, "Could not start service: " << manager_->lastError());
        return;
    }
    QV_LOG_INFO(kLogger, "Service " << name_ << " started successfully.");
}

void WindowsService::uninstall() {
    if (!manager_->openManager()) {
        QV_LOG_WARN(kLogger, "Could not open handle to service control manager.");
        return;
    }
    if (!manager_->openService(name_)) {
        QV_LOG_WARN(kLogger, "Could not open service for removal");
        return;
    }
    if (manager_->stopService(name_)) {
        QV_LOG_INFO(kLogger, "Stopping service " << name_ << ".");
        waitForServiceStop();
    }
    if (manager_->deleteService(name_)) QV_LOG_INFO(kLogger, "Service " << name_ << " removed successfully.");
    else QV_LOG_WARN(kLogger, "Could not remove service " << name_ << ".");
}

void WindowsService::waitForServiceStop() {
    uint32_t last = 0;
    for (;;) {
        manager_->sleepMilliseconds(1000);
        const uint32_t state = manager_->queryState(name_);
        if (state == 0) break;  // the query failed: the state read before decides
        last = state;
        if (state != ServiceState::StopPending) break;
    }
    if (last == ServiceState::Stopped) QV_LOG_INFO(kLogger, "Service stopped successfully.");
    else QV_LOG_WARN(kLogger, "Service failed to stop.");
}

}  // namespace qvOS
