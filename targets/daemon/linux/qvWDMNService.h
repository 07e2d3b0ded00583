#pragma once
// qvWDMN::Service: the service program under the service manager ("QuenvarVPN"). It owns the
// daemon application ("QuenvarService") and forwards the service's start and stop to it (run
// as root, a start fails first where others than root could change its installation,
// qvDMNInstallationCheck.h);
// pause, continue and shutdown are only logged (pause leaves the daemon serving; a system
// shutdown reports stopped without stopping the daemon).
#include <memory>

#include "qvOSWindowsService.h"

namespace qvWDMN {

class Service : public qvOS::WindowsService {
public:
    static constexpr char kServiceName[] = "QuenvarVPN";
    static constexpr char kDisplayName[] = "Quenvar Service";
    static constexpr char kApplicationName[] = "QuenvarService";

    explicit Service(std::shared_ptr<qvOS::ServiceManager> manager = qvOS::systemServiceManager());
    ~Service() override;

    class Impl;

protected:
    void onStart(int argc, char** argv) override;
    void onPause() override;
    void onResume() override;
    void onStop() override;
    void onShutdown() override;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvWDMN
