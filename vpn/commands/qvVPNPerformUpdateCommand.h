#pragma once
// qvVPN::PerformUpdateCommand: the client asks the service to launch a downloaded update
// installer with one argument (the installer's parameter file). Wire form in qvVPNCommands.h:
// installer path first, then the argument. Performed in the service on its command thread:
// the runner's performUpdate(installer path, argument path, requester), with the requester the
// service lists among the responder's services (qvVPNRunner.h); the runner reports the launch
// as update started or update error to that requester. Without a runner or a requester listed
// nothing is done.
#include <boost/filesystem/path.hpp>

#include "qvIOForward.h"
#include "qvIPCCommand.h"
#include "qvVPNRunner.h"

namespace qvVPN {

class PerformUpdateCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.PerformUpdate";
    using Path = boost::filesystem::path;

    PerformUpdateCommand() = default;
    explicit PerformUpdateCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    void setInstallerArgument(const Path& path) { installerArgument_ = path; }
    void setInstallerPath(const Path& path) { installerPath_ = path; }
    const Path& installerArgument() const { return installerArgument_; }
    const Path& installerPath() const { return installerPath_; }

    void performOn(Runner& runner, const Requester& requester) const {
        runner.performUpdate(installerPath_, installerArgument_, requester);
    }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    Path installerArgument_;
    Path installerPath_;
};

}  // namespace qvVPN
