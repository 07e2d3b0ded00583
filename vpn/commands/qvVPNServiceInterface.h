#pragma once
// qvVPN::ServiceInterface: the client's stand-in for the VPN runner that lives in the service.
// Each operation builds one VPN request (qvVPNCommands.h), serializes it with the program's
// command writer and hands the text to the message client; nothing waits for an answer and
// nothing is reported back to the caller (a request sent while the link is down is lost). The
// service's notifications come back as the signals of qvVPN::ServiceEvents, which it is: the
// client lists this object among its responder's services as qvVPN::ServiceEvents, and the
// notifications raise its signals when they are performed.
//
// A start request holds the VPN password: it is never logged. Stop and cancel are logged at
// DEBUG on "vpn" ("sending out message: " and the document) when that level is on.
//
// Owned by the client's application object; the message client outlives it. Threads: the
// operations run on the GUI thread (the message client takes texts from any thread); the
// signals are raised on the client's IPC thread, so slots that touch widgets must post their
// work to the GUI thread. No lock of its own.
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvIPCResponder.h"
#include "qvNETEndpoint.h"
#include "qvVPNServiceEvents.h"

namespace qvIPC {
class MessageClient;
}

namespace qvVPN {

class ServiceInterface : public ServiceEvents {
public:
    using Credentials = std::pair<std::string, std::string>;  // user name, password
    using Path = boost::filesystem::path;

    // The writer is copied; the message client is not owned.
    ServiceInterface(qvIPC::MessageClient& client, qvIPC::CommandWriteFunction writer);
    // Inline, so reading the notifications (eventsOf) links no object of the link to the service.
    ~ServiceInterface() override = default;
    ServiceInterface(const ServiceInterface&) = delete;
    ServiceInterface& operator=(const ServiceInterface&) = delete;

    // Sends a start request: the endpoints in the given order, the credentials, and the
    // program's kApplicationContainerPath and kApplicationResourcePath.
    void start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints);
    void stop();
    void cancel();
    // Sends an update request: the installer program and the one path it is given.
    void performUpdate(const Path& installerPath, const Path& installerArgument);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvVPN
