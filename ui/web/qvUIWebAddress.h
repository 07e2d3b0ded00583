#pragma once
// qvUI::WebAddress: what the two web dialogs (onboarding, Facebook sign-in) read from the
// addresses their web views show, and which hosts they trust.
//
// Trust: a token or an account is taken only from an HTTPS address whose host (and port) is
// one of the current environment's hosts of that site:
//     production host                 always, unless "QV_STAGING" is defined
//     staging host                    only when "QV_STAGING" is defined
//     development host                only when its own variable is set (not empty)
// Host settings are "name" or "name:port"; without a port they mean 443.
//
// Error items: "error", "error_reason" and "error_description" of the address's own query; in
// the description every '+' becomes a space. Fragment items become readable as query items by
// turning every '#' of the address text into '?' (so with both a query and a fragment, the
// first fragment item ends up inside the value of the last query item).
//
// Log texts: addresses go to the log without user info, query and fragment, which is where
// tokens travel. Plain functions without state; GUI thread or any.
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace qvUI {
namespace WebAddress {

enum class Site {
    AccountsSite,  // the accounts web site's onboarding pages
    WebAPI,        // the web API the onboarding pages call
};

// True when the address is HTTPS on one of the site's hosts of the current environment.
bool isCurrentHost(Site site, const QUrl& address);
// True when the address is HTTPS on the host given as "name" or "name:port".
bool isOnHost(const QUrl& address, const QString& host);

// The query items of the address text with every '#' turned into '?'.
QUrlQuery fragmentAsQuery(const QUrl& address);

struct Error {
    QString error;
    QString reason;
    QString description;  // '+' turned into ' '

    static Error read(const QUrl& address);
    bool any() const { return !error.isEmpty() || !reason.isEmpty() || !description.isEmpty(); }
};

// The address for a log line: scheme, host, port and path only.
std::string forLog(const QUrl& address);

// True when "QV_TESTING" is defined: lines tracing onboarding and personal values are written.
bool testingLogs();

}  // namespace WebAddress
}  // namespace qvUI
