// qvAPI::Request::prepareHttpRequest: what every web-API call carries.
//
// Client headers (all set with setHeader; the request sends headers in ascending byte order
// of their names, so a call sends "Accept", "Host", then the "QV-" headers):
//
//     QV-Client-Type       the build id (qvAI::AppInfo::id)
//     QV-Client-Name       the program's name
//     QV-Client-Version    the program's version
//     QV-Operating-System  the system's description
//     QV-Platform-ID       the web API's name for this client build
//     QV-Client-Locale     the client locale ("en" until set)
//     QV-Client-API-Key    the client key, only when there is one
//     <extra name>         the identity's extra header, only when name and value are set
#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvAPIRequest.h"
#include "qvCORLog.h"
#include "qvNETCertificateManager.h"

namespace qvAPI {

void Request::prepareHttpRequest(qvNET::HttpRequest& request) const {
    request.setCertificates(qvNET::CertificateManager::instance().get(rootCertificatesName()));
    if (const EndpointPtr target = endpoint()) {
        request.setURL(target->url());
        request.setResolve(target->resolve());
    }
    request.setSSLVersion(1);
    request.setCipherList(qvNET::defaultCipherList());
    request.setTask(task_);

    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (info == nullptr) {
        QV_LOG_ERROR(kLog, name() << ": no program identity for the client headers");
        return;
    }
    request.setHeader("QV-Client-Type", info->id());
    request.setHeader("QV-Client-Name", info->name());
    request.setHeader("QV-Client-Version", info->version());
    request.setHeader("QV-Operating-System", info->osDescription());
    request.setHeader("QV-Platform-ID", info->platformId());
    request.setHeader("QV-Client-Locale", clientLocale());
    if (!info->clientAPIKey().empty()) request.setHeader("QV-Client-API-Key", info->clientAPIKey());
    const auto extra = info->extraRequestHeader();
    if (!extra.first.empty() && !extra.second.empty()) request.setHeader(extra.first, extra.second);
}

}  // namespace qvAPI
