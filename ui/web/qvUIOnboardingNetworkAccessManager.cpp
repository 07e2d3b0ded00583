/*
 * Adds the client identification headers to requests bound for the web API. createRequest passes
 * every request through identified before the base class sends it. identified works on a copy and
 * leaves requests that are not HTTPS or not on a current web-API host untouched. With no AppInfo
 * instance it logs and sends the copy without headers. The locale header is read from the UI
 * settings on each request.
 */
#include "qvUIOnboardingNetworkAccessManager.h"

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvUISettings.h"
#include "qvUIWebAddress.h"

namespace qvUI {

namespace {

// The length is given explicitly, so every byte of the string is copied.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<int>(text.size())); }
}  // namespace

OnboardingNetworkAccessManager::OnboardingNetworkAccessManager(QObject* parent) : QNetworkAccessManager(parent) {}

QNetworkRequest OnboardingNetworkAccessManager::identified(const QNetworkRequest& request) {
    QNetworkRequest copy(request);
    if (!WebAddress::isCurrentHost(WebAddress::Site::WebAPI, request.url())) return copy;
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (info == nullptr) {
        QV_LOG_ERROR(kLog, "Onboarding: no program identity for the client headers");
        return copy;
    }
    copy.setRawHeader("QV-Client-Type", bytes(info->id()));
    copy.setRawHeader("QV-Client-Name", bytes(info->name()));
    copy.setRawHeader("QV-Client-Version", bytes(info->version()));
    copy.setRawHeader("QV-Operating-System", bytes(info->osDescription()));
    copy.setRawHeader("QV-Platform-ID", bytes(info->platformId()));
    copy.setRawHeader("QV-Client-Locale", bytes(Settings().locale()));
    // An empty key leaves the header out.
    if (!info->clientAPIKey().empty()) copy.setRawHeader("QV-Client-API-Key", bytes(info->clientAPIKey()));
    const auto extra = info->extraRequestHeader();
    // The extra header is added only when both its name and its value are non-empty.
    if (!extra.first.empty() && !extra.second.empty()) copy.setRawHeader(bytes(extra.first), bytes(extra.second));
    return copy;
}

QNetworkReply* OnboardingNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                             QIODevice* outgoingData) {
    return QNetworkAccessManager::createRequest(operation, identified(request), outgoingData);
}

}  // namespace qvUI
