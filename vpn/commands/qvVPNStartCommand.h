#pragma once
// qvVPN::StartCommand: the client asks the service to connect to the first reachable of a
// list of endpoints with the user's VPN credentials. Wire form in qvVPNCommands.h.
//
// Performed in the service on its command thread: the command builds the connection's own
// qvAI::AppInfo (connectionInfo) and hands credentials, endpoints and that record to the
// runner's start. The request's two folders are kept in the record (they are the client's
// installation) but choose nothing that runs: OpenVPN's program, its configuration template,
// the cipher file and the generated configuration always come from the service's own
// installation and settings, because any local process can send this request to a service
// that runs OpenVPN as root.
//
// Reading: the endpoint count is the peer's word. The reader never sizes a list from it; it
// reads endpoints one by one and stops at the first that fails (the read pass then fails and
// the whole message is dropped).
//
// The command holds the VPN password: nothing logs it or its document.
#include <boost/filesystem/path.hpp>
#include <string>
#include <utility>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvIOForward.h"
#include "qvIPCCommand.h"
#include "qvNETEndpoint.h"
#include "qvVPNRunner.h"

namespace qvVPN {

class StartCommand : public qvIPC::Command {
public:
    static constexpr char kTypeName[] = "com.quenvar.vpn.command.Start";
    // The name of the per-start application information: the service's identity.
    static constexpr char kConnectionInfoName[] = "QuenvarService";

    using Credentials = Runner::Credentials;
    using Path = Runner::Path;

    StartCommand() = default;
    explicit StartCommand(qvIO::ReadInterface&) {}

    void doPerform(qvIPC::Responder& responder) override;

    void setCredentials(const Credentials& credentials) { credentials_ = credentials; }
    void addEndpoint(const qvNET::Endpoint& endpoint) { endpoints_.push_back(endpoint); }
    void setContainerPath(const Path& path) { containerPath_ = path; }
    void setResourcePath(const Path& path) { resourcePath_ = path; }

    const Credentials& credentials() const { return credentials_; }
    const std::vector<qvNET::Endpoint>& endpoints() const { return endpoints_; }
    const Path& containerPath() const { return containerPath_; }
    const Path& resourcePath() const { return resourcePath_; }

    // The application information of this connection, built from the service's own: the same
    // id and version under the name "QuenvarService"; container and resource folder are the
    // request's; the four OpenVPN keys come from `own` and the settings:
    //     kOpenVPNBinaryPath            setting QV_OPENVPN_BINARY (default /usr/sbin/openvpn)
    //     kOpenVPNConfigFilePath        <own kApplicationResourcePath>/config/client.ovpn
    //     kOpenVPNcipherConfigFilePath  <parent of own kLocalSystemApplicationSupportPath>/QuenvarService/cipher.ovpn
    //     kOpenVPNTempConfigFilePath    <own kLocalSystemCachePath>/client.ovpn
    qvAI::AppInfo connectionInfo(const qvAI::AppInfo& own) const;

    // The runner's start with this connection's information; doPerform calls it with the
    // runner listed in the responder and the program's own information.
    void performOn(Runner& runner, const qvAI::AppInfo& own) const {
        runner.start(credentials_, endpoints_, connectionInfo(own));
    }

    void read(qvIO::ReadContext& in);
    void write(qvIO::WriteContext& out) const;

private:
    Credentials credentials_;
    std::vector<qvNET::Endpoint> endpoints_;
    Path containerPath_;
    Path resourcePath_;
};

}  // namespace qvVPN
