#include "qvUIExternalLinks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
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
LinkFailureNotice& unseenFailureNotice() {
    static LinkFailureNotice notice;
    return notice;
}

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

// A window of the client that a user sees at the point: not a menu, tooltip or tray icon.
QWidget* clientWindowAt(const QPoint& point) {
    QWidget* window = QApplication::topLevelAt(point);
    if (window == nullptr || !window->isVisible() || window->isMinimized()) return nullptr;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) return nullptr;
    if (window->inherits("QSystemTrayIconSys")) return nullptr;  // the tray icon's own window
    return window;
}

// How long after the message a window not yet active may still become active from the click.
constexpr int kActivationWaitMs = 2000;

// A click on a window that is not active yet activates it only after the click was handled, and
// that activation hides a tooltip shown meanwhile at once: the message shows again then, once
// (when the window becomes active within kActivationWaitMs). Owned by the window.
class ShowAgainOnActivation : public QObject {
public:
    ShowAgainOnActivation(QWidget* window, const QPoint& at, const QString& text, QWidget* anchor)
        : QObject(window), at_(at), text_(text), anchor_(anchor) {
        window->installEventFilter(this);
        QTimer::singleShot(kActivationWaitMs, this, [this] { deleteLater(); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::WindowActivate || done_) return false;
        done_ = true;
        // After the tooltip's own reaction to the same event.
        QTimer::singleShot(0, this, [this] {
            QToolTip::showText(at_, text_, anchor_);
            deleteLater();
        });
        return false;
    }

private:
    QPoint at_;
    QString text_;
    QPointer<QWidget> anchor_;
    bool done_ = false;
};

// The message at the point, in the window shown there.
void showAt(const QPoint& at, const QString& text, QWidget* window, QWidget* anchor) {
    QToolTip::showText(at, text, anchor);
    if (window != nullptr && !window->isActiveWindow()) new ShowAgainOnActivation(window, at, text, anchor);
}

// Logs the failure and shows its message where the user is (see the header).
void reportFailure(const QUrl& url, const LinkLaunchResult& result, const QPointer<QWidget>& from) {
    QV_LOG_WARN(kLog, "Could not open " << linkForLog(url) << ": " << result.reason);
    const QString text = messageFor(url, result.outcome);
    if (from && from->isVisible() && !from->window()->isMinimized()) {
        showAt(from->mapToGlobal(from->rect().center()), text, from->window(), from);
        return;
    }
    const QPoint pointer = QCursor::pos();
    QWidget* window = clientWindowAt(pointer);
    if (window == nullptr && unseenFailureNotice()) {
        unseenFailureNotice()(text);
        return;
    }
    showAt(pointer, text, window, nullptr);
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
        if (!url.isValid()) {
            reportFailure(url, {LinkLaunchResult::Outcome::Failed, "not a valid address"}, from);
            return;
        }
        launchLink(url, [url, from](const LinkLaunchResult& result) {
            if (result.outcome == LinkLaunchResult::Outcome::Opened) {
                QV_LOG_DEBUG(kLog, "Opened " << linkForLog(url));
                return;
            }
            reportFailure(url, result, from);
        });
    }
};

namespace {

QPointer<LinkOpener> gOpener;

void installAtStart() { installLinkOpener(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installAtStart)

void setUnseenLinkFailureNotice(LinkFailureNotice notice) { unseenFailureNotice() = std::move(notice); }

void installLinkOpener() {
    if (!gOpener) gOpener = new LinkOpener(QCoreApplication::instance());
    for (const char* scheme : kOpenedSchemes) QDesktopServices::setUrlHandler(scheme, gOpener, "open");
}

void openExternal(const QUrl& url, QWidget* from) {
    // Anything else would reach Qt's own launcher, which echoes the address on standard error.
    if (!url.isValid() || !isOpenedScheme(url.scheme())) {
        const char* why = url.isValid() ? "not a kind of address the client opens" : "not a valid address";
        reportFailure(url, {LinkLaunchResult::Outcome::Failed, why}, from);
        return;
    }
    const QPointer<QWidget> previous = gOrigin;
    gOrigin = from;
    const bool handed = QDesktopServices::openUrl(url);
    gOrigin = previous;
    if (!handed) {
        reportFailure(url, {LinkLaunchResult::Outcome::Failed, "no handler took it"}, from);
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
