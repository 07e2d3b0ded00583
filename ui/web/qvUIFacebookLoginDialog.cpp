/*
 * Runs the sign-in page in an embedded web view: the constructor builds a fixed-size window with
 * the view and a progress row and connects the view's signals to the dialog's slots, and start()
 * loads the OAuth address built from the application id and scope. Every address the view moves to
 * reaches urlChanged, which acts only on HTTPS addresses of the configured Facebook web host.
 * There the login page is only checked for an error, while the login-success page either schedules
 * the error close or yields the token, raises authenticated and accepts. errorCheck keeps the
 * parsed error in m_error, which lastError returns.
 */
#include "qvUIFacebookLoginDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebView>

#include "qvCORLog.h"
#include "qvCORSettings.h"

namespace qvUI {

namespace {
const int kWidth = 440;
const int kHeight = 400;
const char kLoginPage[] = "/login.php";
const char kLoginSuccessPage[] = "/connect/login_success.html";

QString facebookHost() { return QString::fromStdString(qvCOR::setting(qvCOR::Setting::FacebookWebHost)); }
}  // namespace

FacebookLoginDialog::FacebookLoginDialog(QWidget* parent) : FacebookWindow(parent) {
    setWindowTitle(tr("Authenticate with Facebook"));
    // A title bar with its close control, and no context-help button, which closes nothing.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(kWidth, kHeight);
    setFixedSize(kWidth, kHeight);

    auto* container = new QWidget(this);
    container->resize(kWidth, kHeight);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebView(container);
    m_webView->resize(kWidth, kHeight);
    column->addWidget(m_webView);

    auto* progressRow = new QWidget(container);
    auto* row = new QHBoxLayout(progressRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Loading Page:"), progressRow));
    m_progressBar = new QProgressBar(progressRow);
    m_progressBar->setRange(0, 100);
    row->addWidget(m_progressBar);
    column->addWidget(progressRow);

    connect(m_webView, &QWebView::urlChanged, this, &FacebookLoginDialog::urlChanged);
    // The row shows while a page loads and hides on every loadFinished, whether the load succeeded
    // or not.
    connect(m_webView, &QWebView::loadStarted, progressRow, &QWidget::show);
    connect(m_webView, &QWebView::loadFinished, progressRow, &QWidget::hide);
    connect(m_webView, &QWebView::loadFinished, this, &FacebookLoginDialog::loadFinished);
    // loadProgress reports 0 to 100, the range set on the bar above.
    connect(m_webView, &QWebView::loadProgress, m_progressBar, &QProgressBar::setValue);
    connect(m_webView, &QWebView::loadStarted, this, &FacebookLoginDialog::loadStarted);
    connect(m_webView, &QWebView::loadProgress, this, &FacebookLoginDialog::progressUpdate);
}

// The web view is a child, deleted by QWidget's destructor once this dialog is no longer one;
// a view whose page still loads reports loadFinished(false) as it goes, which must not reach
// the dialog's slots then.
FacebookLoginDialog::~FacebookLoginDialog() { m_webView->disconnect(this); }

QString FacebookLoginDialog::oauthAddress() const {
    const QString base = QStringLiteral("https://") + facebookHost();
    return QString(base + "/dialog/oauth?client_id=%1&redirect_uri=" + base + kLoginSuccessPage +
                   "&display=popup&response_type=token&scope=%2")
        .arg(m_appId, m_scope.join(QLatin1Char(',')));
}

void FacebookLoginDialog::start() {
    // Without an id nothing loads and the dialog is not shown, so neither authenticated nor
    // canceled is raised.
    if (m_appId.isEmpty()) {
        QV_LOG_ERROR(kLog, "Facebook sign-in started without an application id");
        return;
    }
    const QString address = oauthAddress();
    QV_LOG_DEBUG(kLog, "Showing " << address.toStdString());
    m_webView->load(QNetworkRequest(QUrl::fromUserInput(address)), QNetworkAccessManager::GetOperation);
    show();
}

void FacebookLoginDialog::loadStarted() { QV_LOG_DEBUG(kLog, "webview started loading..."); }

void FacebookLoginDialog::loadFinished() { QV_LOG_DEBUG(kLog, "webview load finished"); }

void FacebookLoginDialog::progressUpdate(int percent) {
    QV_LOG_DEBUG(kLog, "webview loading progress " << percent << "%");
}

void FacebookLoginDialog::urlChanged(const QUrl& url) {
    QV_LOG_DEBUG(kLog, "Navigating to " << WebAddress::forLog(url));
    if (!WebAddress::isOnHost(url, facebookHost())) return;
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String(kLoginPage)) {
        // The result is not needed here: an error on the login page still schedules the close.
        errorCheck(url);
    } else if (path == QLatin1String(kLoginSuccessPage) && !errorCheck(url)) {
        const QString token =
            WebAddress::fragmentAsQuery(url).queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
        // A success page without a token leaves the dialog open and raises nothing.
        if (token.isEmpty()) return;
        emit authenticated(token);
        QDialog::accept();
    }
}

bool FacebookLoginDialog::errorCheck(const QUrl& url) {
    m_error = WebAddress::Error::read(url);
    if (!m_error.any()) return false;
    // Deferred to the event loop, so the dialog hides and closes after the view's urlChanged
    // emission has returned, not inside it.
    QTimer::singleShot(0, this, &FacebookLoginDialog::showErrorDialog);
    return true;
}

void FacebookLoginDialog::showErrorDialog() {
    // Hidden before canceled is raised, so whoever handles the signal finds the dialog already off
    // screen.
    hide();
    emit canceled();
    close();
}

}  // namespace qvUI
