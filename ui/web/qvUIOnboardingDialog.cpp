/*
 * Carries the onboarding window through its states. resetState loads the landing page and arms the
 * load deadline, and loadFinished shows the window on the first good load after it. urlChanged
 * reacts only to paths on the current accounts-site hosts. The web-API token comes on its own
 * path: networkRequestFinished reads the session cookie from web-API replies. onboardingPage reads
 * the subscriber id from the address fragment, and only with both in hand does the state become
 * AccountReady. accept and closeEvent then call completeAuthentication, which stores the account
 * and raises authenticated. A payment pop-up takes the main view's place while open.
 */
#include "qvUIOnboardingDialog.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <memory>

#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIExternalLinks.h"
#include "qvUIOnboardingWebView.h"
#include "qvUISettings.h"

namespace qvUI {

namespace {

const int kWidth = 973;
const int kHeight = 578;
const char kLandingPage[] = "/onboarding?affiliate_id=%1&locale=%2&view=Landing";
const char kSessionCookie[] = "api_session";

// Logs only when QV_TESTING is defined; the do/while makes the macro one statement, so it is safe
// after an unbraced if or else.
#define QV_ONBOARDING_TRACE(message) \
    do { if (WebAddress::testingLogs()) QV_LOG_DEBUG(kLog, message); } while (false)

}  // namespace

OnboardingDialog::OnboardingDialog(qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account,
                                   QWidget* /*parent: always a top-level window*/)
    : OnboardingWindow(nullptr), m_accounts(accounts), m_account(account), m_networkAccessManager(this) {
    setWindowTitle(tr("Quenvar: Online Privacy and Data Protection"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(kWidth, kHeight);
    setFixedSize(kWidth, kHeight);

    m_webView = new OnboardingWebView(this);
    m_webView->resize(kWidth, kHeight);
    m_webView->setContextMenuPolicy(Qt::PreventContextMenu);
    // Every request of the main view goes through the dialog's own manager, which adds the
    // identification headers. The pop-up view's page is not given this manager here.
    m_webView->page()->setNetworkAccessManager(&m_networkAccessManager);

    m_popupView = new QWebView(this);
    m_popupView->resize(kWidth, kHeight);
    m_popupView->setContextMenuPolicy(Qt::PreventContextMenu);
    m_popupView->hide();
    // Set before any page loads, so createWindow already has somewhere to show a window opened by
    // script.
    m_webView->setPopupView(m_popupView);

    // Lets page script in the main view open windows (handled by OnboardingWebView::createWindow)
    // and close them.
    m_webView->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    m_webView->settings()->setAttribute(QWebSettings::JavascriptCanCloseWindows, true);
    // With QV_INSPECTOR defined, both views get the developer tools and the default context menu
    // back.
    if (qvCOR::isDefined("QV_INSPECTOR")) {
        for (QWebView* view : {static_cast<QWebView*>(m_webView), m_popupView}) {
            view->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
            view->setContextMenuPolicy(Qt::DefaultContextMenu);
        }
    }

    connect(m_webView, &QWebView::urlChanged, this, &OnboardingDialog::urlChanged);
    connect(m_webView, &QWebView::loadFinished, this, &OnboardingDialog::loadFinished);
    connect(m_webView, &QWebView::loadStarted, this, &OnboardingDialog::loadStarted);
    connect(m_webView, &QWebView::loadProgress, this, &OnboardingDialog::progressUpdate);
    connect(m_webView->page(), &QWebPage::linkClicked, this, &OnboardingDialog::linkClicked);
    connect(m_popupView->page(), &QWebPage::windowCloseRequested, this, &OnboardingDialog::onWindowCloseRequested);
    if (QNetworkAccessManager* manager = m_webView->page()->networkAccessManager()) {
        connect(manager, &QNetworkAccessManager::finished, this, &OnboardingDialog::networkRequestFinished);
        connect(manager, &QNetworkAccessManager::sslErrors, this, &OnboardingDialog::handleSslErrors);
    }
}

// The web views are children, deleted by QWidget's destructor once this dialog is no longer
// one; a view whose page still loads reports loadFinished(false) as it goes. Nothing of theirs
// may reach the dialog's slots then (nor raise cancelled() from a dialog being destroyed).
OnboardingDialog::~OnboardingDialog() {
    m_webView->disconnect(this);
    m_webView->page()->disconnect(this);
    m_popupView->page()->disconnect(this);
}

// Example: an address ending in "/onboarding?affiliate_id=%1&locale=%2&view=Landing", with
// affiliate "42" and locale "en", gives "...affiliate_id=42&locale=en&view=Landing". An address
// with only %1 gets just the affiliate id. One without %1 comes back unchanged, even if it holds
// %2.
QString OnboardingDialog::onboardingAddress(const QString& affiliateId, const QString& locale) {
    QString address = QString::fromStdString(qvCOR::setting(qvCOR::Setting::OnboardingURL));
    // No QV_ONBOARDING_URL: the landing page on the staging host when QV_STAGING is defined,
    // otherwise on the production host.
    if (address.isEmpty()) {
        const auto host = qvCOR::isDefined("QV_STAGING") ? qvCOR::Setting::AccountsSiteStagingHost
                                                         : qvCOR::Setting::AccountsSiteHost;
        address = QStringLiteral("https://") + QString::fromStdString(qvCOR::setting(host)) + kLandingPage;
    }
    // Both markers at once: an affiliate id that holds "%2" stays as it is.
    if (address.contains(QLatin1String("%1")) && address.contains(QLatin1String("%2"))) {
        return address.arg(affiliateId, locale);
    }
    if (address.contains(QLatin1String("%1"))) return address.arg(affiliateId);
    return address;
}

void OnboardingDialog::resetState() {
    // A load still running is stopped before the new one starts. The state goes back to Loading
    // from any state, so the new page's successful loadFinished shows the window again.
    m_webView->stop();
    setWindowTitle(tr("Quenvar: Online Privacy and Data Protection"));
    m_state = Loading;
    m_url = onboardingAddress(m_affiliateId, QString::fromStdString(Settings().locale()));
    QV_LOG_DEBUG(kLog, "Showing " << m_url.toStdString());
    m_webView->load(QNetworkRequest(QUrl::fromUserInput(m_url)), QNetworkAccessManager::GetOperation);
    // The deadline counts from this load. loadDeadlinePassed does nothing unless the state is
    // still Loading.
    m_loadDeadline->start(kLoadDeadlineMs, [this] { loadDeadlinePassed(); });
}

void OnboardingDialog::stopLoading() {
    // The timer is stopped first, so the deadline cannot fire for a load that was stopped here.
    m_loadDeadline->stop();
    m_webView->stop();
}

// The page never came: the load ends here as a failed one, and the main window takes over.
void OnboardingDialog::loadDeadlinePassed() {
    // Once a page has loaded, or an account has been reported, a late deadline does nothing.
    if (m_state != Loading) return;
    // 20000 ms / 1000 logs as 20 s.
    QV_LOG_WARN(kLog, "The onboarding page did not load within " << kLoadDeadlineMs / 1000 << " s; giving it up");
    m_givingUp = true;
    m_webView->stop();
    // Cleared straight after the stop, so any later failed load raises cancelled again.
    m_givingUp = false;
    emit cancelled();
}

void OnboardingDialog::loadStarted() { QV_ONBOARDING_TRACE("webview started loading..."); }

void OnboardingDialog::progressUpdate(int percent) {
    QV_ONBOARDING_TRACE("webview loading progress " << percent << "%");
}

void OnboardingDialog::loadFinished(bool ok) {
    // Any finished load, good or failed, disarms the deadline.
    m_loadDeadline->stop();
    if (!ok) {
        if (m_givingUp) return;
        QV_LOG_DEBUG(kLog, "webview load finished but not successful");
        // A failed load raises cancelled in any state, not only during the first load.
        emit cancelled();
        return;
    }
    QV_ONBOARDING_TRACE("webview load finished");
    // Only the first good load after resetState shows the window. Later page loads find Loaded or
    // a later state and return, so loaded is raised once.
    if (m_state != Loading) return;
    emit loaded();
    show();
    activateWindow();
    raise();
    m_state = Loaded;
}

void OnboardingDialog::urlChanged(const QUrl& url) {
    QV_LOG_DEBUG(kLog, "Navigating to " << WebAddress::forLog(url));
    // Addresses that are not HTTPS or are off the current accounts-site hosts are ignored
    // completely.
    if (!WebAddress::isCurrentHost(WebAddress::Site::AccountsSite, url)) return;
    // The decoded path must match exactly; "/onboarding/" with a trailing slash matches none of
    // the cases.
    const QString path = url.path(QUrl::FullyDecoded);
    if (path == QLatin1String("/onboarding")) {
        onboardingPage(url);
    } else if (path == QLatin1String("/onboarding/finish")) {
        // accept completes the authentication first if the state is AccountReady.
        accept();
    } else if (path == QLatin1String("/onboarding/quicksetup")) {
        // Quick setup opens the download page in the browser and ends the dialog; the terms page
        // below leaves the dialog open.
        openInBrowser("/quick-download");
        accept();
    } else if (path == QLatin1String("/onboarding/tos")) {
        openInBrowser("/terms_of_service");
    }
}

void OnboardingDialog::onboardingPage(const QUrl& url) {
    // The error is read from the address's query, not its fragment, and m_error is replaced on
    // every onboarding address, so it becomes empty again when there is none.
    m_error = WebAddress::Error::read(url);
    if (m_error.any()) {
        QTimer::singleShot(0, this, &OnboardingDialog::showErrorDialog);
        return;
    }
    // The view name and subscriber id travel in the fragment, which is read here as a query.
    const QUrlQuery items = WebAddress::fragmentAsQuery(url);
    const QString view = items.queryItemValue(QStringLiteral("view"), QUrl::FullyDecoded);
    if (view == QLatin1String("PricePlan")) {
        // Example: "#view=PricePlan&subscriber_id=7" while a token is held sets subscriber id "7"
        // and the state AccountReady.
        subscriberReported(items, "Subscriber registered thru webview");
    } else if (view == QLatin1String("Welcome")) {
        subscriberReported(items, "Subscriber signed in thru webview");
    } else if (view == QLatin1String("SignUp") &&
               items.queryItemValue(QStringLiteral("tos"), QUrl::FullyDecoded) == QLatin1String("true")) {
        openInBrowser("/terms_of_service");
    }
}

void OnboardingDialog::subscriberReported(const QUrlQuery& items, const char* logText) {
    const QString id = items.queryItemValue(QStringLiteral("subscriber_id"), QUrl::FullyDecoded);
    // The cookie and the page report can arrive in either order. A report that comes before the
    // token is dropped and changes nothing, so only a later report moves the state.
    if (m_apiToken.isEmpty() || id.isEmpty()) return;
    if (WebAddress::testingLogs()) {
        QV_LOG_DEBUG(kLog, logText << ": " << id.toStdString());
    } else {
        QV_LOG_DEBUG(kLog, logText);
    }
    m_subscriberId = id;
    // This applies from any state, even Authenticated, so a later accept or close stores the
    // account again.
    m_state = AccountReady;
}

void OnboardingDialog::openInBrowser(const char* path) {
    // These pages are on the public site host, not the accounts site.
    openExternal(
        QUrl(QStringLiteral("https://") + QString::fromStdString(qvCOR::setting(qvCOR::Setting::PublicSiteHost)) +
             QLatin1String(path)));
}

void OnboardingDialog::networkRequestFinished(QNetworkReply* reply) {
    if (reply == nullptr || !WebAddress::isCurrentHost(WebAddress::Site::WebAPI, reply->url())) return;
    QV_ONBOARDING_TRACE(">>>> Network request finished: " << WebAddress::forLog(reply->url()));
    const QVariant header = reply->header(QNetworkRequest::SetCookieHeader);
    if (!header.canConvert<QList<QNetworkCookie>>()) return;
    for (const QNetworkCookie& cookie : header.value<QList<QNetworkCookie>>()) {
        QV_ONBOARDING_TRACE("cookie: {domain: " << cookie.domain().toStdString() << ", name: "
                                                << cookie.name().toStdString() << "}");
        // The first session cookie with a value wins, and the rest of this reply is not looked at.
        // A later reply with the cookie replaces the token.
        if (cookie.name() == kSessionCookie && !cookie.value().isEmpty()) {
            m_apiToken = QString::fromUtf8(cookie.value());
            if (WebAddress::testingLogs()) QV_LOG_INFO(kLog, "Found API session token");
            return;
        }
    }
}

void OnboardingDialog::handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    for (const QSslError& error : errors) QV_ONBOARDING_TRACE("SSL Error: " << error.errorString().toStdString());
    // The reply is aborted, and SSL errors are never ignored, so such a reply is not used.
    if (reply != nullptr) reply->abort();
}

void OnboardingDialog::completeAuthentication() {
    const qvACC::APIToken token(m_apiToken.toUtf8().toStdString());
    const qvACC::SubscriberID id(m_subscriberId.toUtf8().toStdString());
    if (m_accounts != nullptr) {
        // The account returned for the id is copied, given the token, and stored as the most
        // recent sign-in.
        qvACC::VPN::Account account(*m_accounts->accountFor(id));
        account.setAPIToken(token);
        m_accounts->setLatestLoggedIn(std::make_shared<qvACC::VPN::Account>(account));
    }
    // Without an account list nothing is stored, but the state still moves and the signal is still
    // raised.
    m_state = Authenticated;
    emit authenticated(m_subscriberId, m_apiToken);
}

void OnboardingDialog::accept() {
    // In any other state the dialog just closes as accepted, with no signal of its own.
    if (m_state == AccountReady) completeAuthentication();
    QDialog::accept();
}

void OnboardingDialog::closeEvent(QCloseEvent* event) {
    // Closing before a subscriber is reported counts as cancelled. Closing from AccountReady
    // authenticates. Closing after Authenticated raises nothing more.
    if (m_state == Loading || m_state == Loaded) {
        emit cancelled();
    } else if (m_state == AccountReady) {
        completeAuthentication();
    }
    event->accept();
}

void OnboardingDialog::showErrorDialog() {
    hide();
    emit cancelled();
    close();
}

void OnboardingDialog::linkClicked(const QUrl& url) {
    QV_LOG_DEBUG(kLog, "Link clicked for " << WebAddress::forLog(url));
}

void OnboardingDialog::onWindowCloseRequested() {
    QV_ONBOARDING_TRACE("Payment window closed request");
    closePopup();
}

void OnboardingDialog::hideEvent(QHideEvent* event) {
    // A spontaneous hide, such as a minimise, keeps the pop-up as it is.
    if (!event->spontaneous() && !m_popupView->isHidden()) closePopup();
    OnboardingWindow::hideEvent(event);
}

void OnboardingDialog::closePopup() {
    m_popupView->hide();
    // The blank page replaces the payment page, so it does not stay loaded for the next showing.
    m_popupView->setHtml(QStringLiteral("<html><body></body></html>"), QUrl());
    // createWindow hid the main view when the pop-up opened; it is shown again here.
    m_webView->show();
}

}  // namespace qvUI
