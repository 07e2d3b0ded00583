/*
 * Sends the client's VPN requests to the service. Each operation fills one command, and Impl
 * serializes it with the program's writer and queues the text on the message client. Impl holds
 * the client by reference and the writer by copy. Start and update requests go out unlogged, while
 * stop and cancel pass through logAndSend.
 */
#include "qvVPNServiceInterface.h"

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvIPCMessageClient.h"
#include "qvVPNCancelCommand.h"
#include "qvVPNPerformUpdateCommand.h"
#include "qvVPNStartCommand.h"
#include "qvVPNStopCommand.h"

namespace qvVPN {
struct ServiceInterface::Impl {
    Impl(qvIPC::MessageClient& client, qvIPC::CommandWriteFunction writer)
        : client(client), writer(std::move(writer)) {}

    // Serialized (empty when the writer fails, which is still sent) and queued on the link.
    void send(const qvIPC::Command& request) { client.send(qvIPC::serializeToString(writer, request)); }

    // Only for requests without secrets.
    void logAndSend(const qvIPC::Command& request) {
        // The check keeps the document from being serialized a second time when DEBUG is off.
        if (QV_LOGGER(kLog)->isDebugEnabled()) {
            QV_LOG_DEBUG(kLog, "sending out message: " << qvIPC::serializeToString(writer, request));
        }
        send(request);
    }

    qvIPC::MessageClient& client;
    qvIPC::CommandWriteFunction writer;
};

ServiceInterface::ServiceInterface(qvIPC::MessageClient& client, qvIPC::CommandWriteFunction writer)
    : impl_(std::make_shared<Impl>(client, std::move(writer))) {}

void ServiceInterface::start(const Credentials& credentials, const std::vector<qvNET::Endpoint>& endpoints) {
    StartCommand request;
    // Endpoints are added in the given order, which the service takes as the order of preference.
    for (const qvNET::Endpoint& endpoint : endpoints) request.addEndpoint(endpoint);
    request.setCredentials(credentials);
    if (const qvAI::AppInfo* info = qvAI::AppInfo::instance()) {
        request.setContainerPath(info->path(qvAI::kApplicationContainerPath));
        request.setResourcePath(info->path(qvAI::kApplicationResourcePath));
    }
    impl_->send(request);  // never logged: it holds the password
}

void ServiceInterface::stop() { impl_->logAndSend(StopCommand()); }

void ServiceInterface::cancel() { impl_->logAndSend(CancelCommand()); }

void ServiceInterface::performUpdate(const Path& installerPath, const Path& installerArgument) {
    PerformUpdateCommand request;
    request.setInstallerArgument(installerArgument);
    request.setInstallerPath(installerPath);
    // Sent through send, not logAndSend, so the update request is never logged.
    impl_->send(request);
}

}  // namespace qvVPN
