/*
 * Builds account-site addresses from a host setting and a page path, and a signed-in form that
 * adds an encoded token and tracking values. campaign compares the whole address with freshly
 * built production addresses. A staging address, or one already carrying a query, gets no
 * campaign.
 */
#include "qvUIAccountLinks.h"

#include <QUrlQuery>

#include "qvCORSettings.h"

namespace qvUI {
namespace AccountLinks {

const char kAccountPage[] = "/";
const char kUpgradePage[] = "/upgrade";
const char kTorrentUpgradePage[] = "/upgrade/cresk-vpn-torrenting";
const char kLostPasswordPage[] = "/lost_password";

namespace {

const char kSource[] = "Windows_Desktop";
const char kMedium[] = "Quenvar_Product";
const char kUpgradeCampaign[] = "Upgrade_Menu_Link";
const char kAccountsCampaign[] = "Accounts_Menu_Link";

QString site(qvCOR::Setting host, const char* page) {
    return QStringLiteral("https://%1%2").arg(QString::fromStdString(qvCOR::setting(host)), QLatin1String(page));
}

// Query values go in fully encoded, so QUrlQuery keeps them as one opaque value. An empty value
// stays "key=" (a null one would drop the "=").
QString encoded(const QString& value) {
    const QString text = QString::fromLatin1(QUrl::toPercentEncoding(value));
    return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace

QString production(const char* page) { return site(qvCOR::Setting::AccountsSiteHost, page); }

QString staging(const char* page) { return site(qvCOR::Setting::AccountsSiteStagingHost, page); }

QString campaign(const QString& address) {
    if (address == production(kUpgradePage) || address == production(kTorrentUpgradePage)) return kUpgradeCampaign;
    if (address == production(kAccountPage)) return kAccountsCampaign;
    return QString();
}

QUrl signedIn(const QString& address, const std::string& token) {
    // QUrlQuery starts from the address's own query, so the added items follow any items already
    // there.
    QUrl url(address, QUrl::StrictMode);
    QUrlQuery query(url);
    query.addQueryItem("token", encoded(QString::fromStdString(token)));
    query.addQueryItem("utm_source", kSource);
    // The key is added even for an address without a campaign; encoded() keeps it as
    // "utm_campaign=".
    query.addQueryItem("utm_campaign", encoded(campaign(address)));
    query.addQueryItem("utm_medium", kMedium);
    url.setQuery(query);
    return url;
}

QUrl httpsAddress(const std::string& host, const QString& path) {
    return QUrl(QStringLiteral("https://%1%2").arg(QString::fromStdString(host), path), QUrl::StrictMode);
}

}  // namespace AccountLinks
}  // namespace qvUI
