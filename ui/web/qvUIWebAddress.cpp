/*
 * Decides which addresses the web dialogs act on and reads data out of them. isOnHost matches an
 * HTTPS address against one host by decoded host name and port, counting 443 when either side
 * omits the port. isCurrentHost tries each host of a site: production or staging, chosen by
 * QV_STAGING, plus a development host only when its variable is set. fragmentAsQuery and
 * Error::read turn address items into values, and forLog strips the parts that can carry tokens.
 */
#include "qvUIWebAddress.h"

#include <QStringList>

#include <cstdlib>

#include "qvCORSettings.h"

namespace qvUI {
namespace WebAddress {

namespace {

const int kHttpsPort = 443;

// The setting's value when it is in use in this environment, else "".
QString hostIfInUse(qvCOR::Setting id, bool inUse) {
    // A host that is not in use is an empty string, and isOnHost refuses it, so such an entry in
    // the list never matches.
    return inUse ? QString::fromStdString(qvCOR::setting(id)) : QString();
}

// The development hosts count only when somebody configured them.
bool configured(qvCOR::Setting id) {
    // An environment variable set to an empty value counts as not configured.
    const char* value = std::getenv(qvCOR::settingInfo(id).variable);
    return value != nullptr && *value != '\0';
}

QStringList currentHosts(Site site) {
    const bool staging = qvCOR::isDefined("QV_STAGING");
    using qvCOR::Setting;
    if (site == Site::AccountsSite) {
        return {hostIfInUse(Setting::AccountsSiteHost, !staging),
                hostIfInUse(Setting::AccountsSiteStagingHost, staging),
                hostIfInUse(Setting::AccountsSiteDevelopmentHost, configured(Setting::AccountsSiteDevelopmentHost))};
    }
    return {hostIfInUse(Setting::ApiProductionHost, !staging), hostIfInUse(Setting::ApiStagingHost, staging),
            hostIfInUse(Setting::ApiDevelopmentHost, configured(Setting::ApiDevelopmentHost))};
}

}  // namespace

bool isOnHost(const QUrl& address, const QString& host) {
    if (host.isEmpty() || address.scheme() != QLatin1String("https")) return false;
    const QUrl expected = QUrl::fromUserInput(QStringLiteral("https://") + host);
    if (!expected.isValid() || expected.host().isEmpty()) return false;
    return address.host(QUrl::FullyDecoded) == expected.host(QUrl::FullyDecoded) &&
           address.port(kHttpsPort) == expected.port(kHttpsPort);
}

bool isCurrentHost(Site site, const QUrl& address) {
    for (const QString& host : currentHosts(site)) {
        if (isOnHost(address, host)) return true;
    }
    return false;
}

QUrlQuery fragmentAsQuery(const QUrl& address) {
    QString text = address.toString();
    text.replace(QLatin1Char('#'), QLatin1Char('?'));
    return QUrlQuery(QUrl::fromUserInput(text));
}

Error Error::read(const QUrl& address) {
    const QUrlQuery query(address);
    Error result;
    result.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    result.reason = query.queryItemValue(QStringLiteral("error_reason"), QUrl::FullyDecoded);
    result.description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    // FullyDecoded leaves '+' as it is, so form-style spaces in the description are turned back
    // here.
    result.description.replace(QLatin1Char('+'), QLatin1Char(' '));
    return result;
}

std::string forLog(const QUrl& address) {
    // User info is removed too, along with the query and fragment.
    return address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
}

bool testingLogs() { return qvCOR::isDefined("QV_TESTING"); }

}  // namespace WebAddress
}  // namespace qvUI
