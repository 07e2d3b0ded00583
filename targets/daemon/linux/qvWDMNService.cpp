#include "qvWDMNService.h"

#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"
#include "qvDMNApplication.h"
#include "qvDMNInstallationCheck.h"

namespace qvWDMN {
namespace {

// Run as root, the service runs and reads what its installation holds (its program, OpenVPN's
// template and CA files): it does not start where anyone but root could change that. The
// refusal reaches the log as the FATAL line of a start that failed.
void requireRootOnlyInstallation() {
    if (::geteuid() != 0) return;
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const std::string why =
        info != nullptr ? qvDMN::installationRefusal(*info) : std::string("the service has no application information");
    if (!why.empty()) throw std::runtime_error("its installation can be changed by others than root: " + why);
}

}  // namespace

class Service::Impl {
public:
    Impl() : application(kApplicationName) {}
    void onStart() {
        QV_LOG_INFO(kLog, "Tavlo service started");
        requireRootOnlyInstallation();
        application.start();
        // For whoever started it by hand (under systemd this goes to the journal).
        std::cout << "QuenvarService: listening for clients on 127.0.0.1:" << qvAPP::VPN::Application::kServicePort
                  << "; log: " << application.logPlace() << std::endl;
    }
    void onStop() {
        QV_LOG_INFO(kLog, "Tavlo service stopped");
        application.stop();
    }
    void onPause() { QV_LOG_INFO(kLog, "Tavlo service paused"); }
    void onResume() { QV_LOG_INFO(kLog, "Tavlo service resumed"); }
    void onShutdown() { QV_LOG_INFO(kLog, "Tavlo service system shutdown"); }

    qvDMN::Application application;
};

Service::Service(std::shared_ptr<qvOS::ServiceManager> manager)
    : WindowsService(kServiceName, std::move(manager)), impl_(std::make_shared<Impl>()) {}

// The daemon application goes first, then the service base.
Service::~Service() { impl_.reset(); }

void Service::onStart(int, char**) { impl_->onStart(); }
void Service::onPause() { impl_->onPause(); }
void Service::onResume() { impl_->onResume(); }
void Service::onStop() { impl_->onStop(); }
void Service::onShutdown() { impl_->onShutdown(); }

}  // namespace qvWDMN
