/*
 * Carries a start request. Write puts out the endpoint count, each endpoint, both folders and the
 * credentials, in that order; read takes them back the same way, after checking the count against
 * the children left. Performing builds the connection's application information from the service's
 * own and hands it, with the endpoints and credentials, to the listed runner's start.
 */
#include "qvVPNStartCommand.h"

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIOReadContext.h"
#include "qvIOWriteContext.h"
#include "qvIPCResponder.h"

namespace qvVPN {
void StartCommand::doPerform(qvIPC::Responder& responder) {
    Runner* runner = responder.service<Runner>();
    if (runner == nullptr) return;
    const qvAI::AppInfo* own = qvAI::AppInfo::instance();
    // Without the service's own information no connection record can be built, so the request is
    // dropped with an error.
    if (own == nullptr) {
        QV_LOG_ERROR(kLog, "Start request ignored: the service has no application information.");
        return;
    }
    performOn(*runner, *own);
}

qvAI::AppInfo StartCommand::connectionInfo(const qvAI::AppInfo& own) const {
    qvAI::AppInfo info(own.id(), kConnectionInfoName, own.version());
    info.setPath(qvAI::kOpenVPNBinaryPath, qvCOR::setting(qvCOR::Setting::OpenVPNBinary));
    info.setPath(qvAI::kOpenVPNConfigFilePath, own.path(qvAI::kApplicationResourcePath) / "config" / "client.ovpn");
    info.setPath(qvAI::kOpenVPNcipherConfigFilePath,
                 own.path(qvAI::kLocalSystemApplicationSupportPath).parent_path() / kConnectionInfoName / "cipher.ovpn");
    info.setPath(qvAI::kOpenVPNTempConfigFilePath, own.path(qvAI::kLocalSystemCachePath) / "client.ovpn");
    // The client's folders, for the record only: nothing above is derived from them.
    info.setPath(qvAI::kApplicationContainerPath, containerPath_);
    info.setPath(qvAI::kApplicationResourcePath, resourcePath_);
    return info;
}

void StartCommand::write(qvIO::WriteContext& out) const {
    // The count goes first so the reader knows how many endpoint children follow.
    out.writeUInt(static_cast<unsigned int>(endpoints_.size()));
    for (const qvNET::Endpoint& endpoint : endpoints_) qvNET::writeEndpoint(out, endpoint);
    out.writeString(containerPath_.string());
    out.writeString(resourcePath_.string());
    out.writeString(credentials_.first);
    out.writeString(credentials_.second);
}

void StartCommand::read(qvIO::ReadContext& in) {
    const unsigned int count = in.readUInt();
    // Every endpoint is a child of this node: a count beyond the children left cannot be met.
    if (in.good() && count > in.remainingChildren()) {
        QV_LOG_WARN(kLog, "Start request announces " << count << " endpoints but holds at most "
                                                        << in.remainingChildren() << "; the request is dropped.");
        // Marking the context bad skips the endpoint loop and makes the whole message fail.
        in.setState(qvIO::Context::kBad);
    }
    for (unsigned int i = 0; i < count && in.good(); ++i) {
        std::shared_ptr<qvNET::Endpoint> endpoint = qvNET::readEndpoint(in);
        // An endpoint that failed to read is not kept, and the loop ends there.
        if (in.good()) endpoints_.push_back(*endpoint);
    }
    containerPath_ = in.readString();
    resourcePath_ = in.readString();
    credentials_.first = in.readString();
    credentials_.second = in.readString();
}

}  // namespace qvVPN
