#pragma once
// qvUI::AccountLinks: the addresses of the accounts web site that the client opens in the
// user's browser, and the signed-in form of one.
//
//     https://<accounts host><page>                               the page itself
//     https://<accounts host><page>?token=<auto-login token>      signed in and tracked
//         &utm_source=Windows_Desktop&utm_campaign=<campaign>&utm_medium=Quenvar_Product
//
// The host is a setting: production (QV_ACCOUNTS_HOST) or staging (QV_ACCOUNTS_STAGING_HOST).
// The campaign names the menu the page was opened from: "Upgrade_Menu_Link" for the production
// upgrade pages, "Accounts_Menu_Link" for the production account page, empty for any other
// address (the key is still sent, without a value).
//
// Every query value is percent-encoded as a whole: a token holding "&", "#", "+" or "%" stays
// one value and cannot change the address. The token is a secret: nothing here logs it.
// Plain functions without state; any thread.
#include <QString>
#include <QUrl>

#include <string>

namespace qvUI {
namespace AccountLinks {

extern const char kAccountPage[];         // "/"
extern const char kUpgradePage[];         // "/upgrade"
extern const char kTorrentUpgradePage[];  // "/upgrade/cresk-vpn-torrenting"
extern const char kLostPasswordPage[];    // "/lost_password"

// "https://<host><page>" on the production or the staging site.
QString production(const char* page);
QString staging(const char* page);

// The tracking campaign of an address (compared exactly with the production addresses).
QString campaign(const QString& address);

// The address with the auto-login token and the tracking values added to its query.
QUrl signedIn(const QString& address, const std::string& token);

// "https://<host><path>" for a host setting's value ("name" or "name:port").
QUrl httpsAddress(const std::string& host, const QString& path);

}  // namespace AccountLinks
}  // namespace qvUI
