#include "qvUIExternalLinks.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QPointer>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

#include "qvCORLog.h"
#include "qvUILinkLauncher.h"

namespace qvUI {
namespace {

const char* const kOpenedSchemes[] = {"http", "https", "mailto", "file"};
const char kMasked[] = "***";

// The widget openExternal was given, for the handler Qt calls while openExternal waits.
QPointer<QWidget> gOrigin;

bool isOpenedScheme(const QString& scheme) {
    for (const char* known : kOpenedSchemes) {
        if (scheme.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString messageFor(const QUrl& url, LinkLaunchResult::Outcome outcome) {
    if (outcome != LinkLaunchResult::Outcome::NoProgram) {
        return QCoreApplication::translate("qvUI::ExternalLinks", "This link could not be opened.");
    }
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        return QCoreApplication::translate("qvUI::ExternalLinks", "No web browser was found to open this page.");
    }
    return QCoreApplication::translate("qvUI::ExternalLinks", "No program was found to open this link.");
}

// Logs the failure and shows its message at the widget clicked, or where the pointer was.
void reportFailure(const QUrl& url, const LinkLaunchResult& result, const QPointer<QWidget>& from,
                   const QPoint& pointer) {
    QV_LOG_WARN(kLog, "Could not open " << linkForLog(url) << ": " << result.reason);
    const QString text = messageFor(url, result.outcome);
    if (from) {
        QToolTip::showText(from->mapToGlobal(from->rect().center()), text, from);
    } else {
        QToolTip::showText(pointer, text);
    }
}

}  // namespace

// What QDesktopServices calls for the schemes the client opens (its slot "open", by name). Qt
// calls it holding the lock of its handler table, so nothing here opens a link or sets a handler.
class LinkOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void open(const QUrl& url) {
        const QPointer<QWidget> from = gOrigin;  // null for a link in a label
        const QPoint pointer = QCursor::pos();
        if (!url.isValid()) {
            reportFailure(url, {LinkLaunchResult::Outcome::Failed, "not a valid address"}, from, pointer);
            return;
        }
        launchLink(url, [url, from, pointer](const LinkLaunchResult& result) {
            if (result.outcome == LinkLaunchResult::Outcome::Opened) {
                QV_LOG_DEBUG(kLog, "Opened " << linkForLog(url));
                return;
            }
            reportFailure(url, result, from, pointer);
        });
    }
};

namespace {

QPointer<LinkOpener> gOpener;

void installAtStart() { installLinkOpener(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installAtStart)

void installLinkOpener() {
    if (!gOpener) gOpener = new LinkOpener(QCoreApplication::instance());
    for (const char* scheme : kOpenedSchemes) QDesktopServices::setUrlHandler(scheme, gOpener, "open");
}

void openExternal(const QUrl& url, QWidget* from) {
    // Anything else would reach Qt's own launcher, which echoes the address on standard error.
    if (!url.isValid() || !isOpenedScheme(url.scheme())) {
        const char* why = url.isValid() ? "not a kind of address the client opens" : "not a valid address";
        reportFailure(url, {LinkLaunchResult::Outcome::Failed, why}, from, QCursor::pos());
        return;
    }
    const QPointer<QWidget> previous = gOrigin;
    gOrigin = from;
    const bool handed = QDesktopServices::openUrl(url);
    gOrigin = previous;
    if (!handed) {
        reportFailure(url, {LinkLaunchResult::Outcome::Failed, "no handler took it"}, from, QCursor::pos());
    }
}

std::string linkForLog(const QUrl& url) {
    QString text = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (url.hasQuery()) {
        QStringList items;
        for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
            const int equals = item.indexOf(QLatin1Char('='));
            items << (equals < 0 ? QString(kMasked) : item.left(equals + 1) + kMasked);
        }
        text += QLatin1Char('?') + items.join(QLatin1Char('&'));
    }
    if (url.hasFragment()) text += QLatin1Char('#') + QLatin1String(kMasked);
    return text.toStdString();
}

}  // namespace qvUI

#include "qvUIExternalLinks.moc"
