#pragma once
// qvUI::OnboardingNetworkAccessManager: the network access manager of the onboarding web
// view. Requests the onboarding pages send to the web API (HTTPS, a current web-API host, see
// qvUIWebAddress.h) carry the client identification headers, as the client's own web-API
// calls do, in this order:
//
//     QV-Client-Type       the build id (qvAI::AppInfo::id)
//     QV-Client-Name       the program's name
//     QV-Client-Version    the program's version
//     QV-Operating-System  the system's description
//     QV-Platform-ID       the web API's name for this client build
//     QV-Client-Locale     the UI locale (qvUI::Settings::locale)
//     QV-Client-API-Key    the client key, only when there is one
//     <extra name>         the identity's extra header, only when name and value are set
//
// Every other request passes unchanged (the key never goes to another host or over plain
// HTTP). Owned by the onboarding dialog; GUI thread only.
#include <QNetworkAccessManager>

namespace qvUI {

class OnboardingNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit OnboardingNetworkAccessManager(QObject* parent = nullptr);

    // The request as it is sent: with the identification headers when it goes to the web API.
    static QNetworkRequest identified(const QNetworkRequest& request);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};

}  // namespace qvUI
