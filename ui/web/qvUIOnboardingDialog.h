#pragma once
// qvUI::OnboardingDialog: sign-up and sign-in through the accounts web site's onboarding pages
// in an embedded web view. It watches where the pages go, takes the web-API token from the
// "api_session" cookie the pages' own web-API calls receive, and when the pages report a
// registered or signed-in subscriber it stores that account in the account list and raises
// authenticated(subscriber id, token).
//
// States (every change is in this file's transition helpers; strings survive resetState):
//     Loading        0  nothing loaded yet            -> Loaded, AccountReady
//     Loaded         1  first load done, dialog shown -> AccountReady, Loading
//     AccountReady   2  subscriber reported, token held -> Authenticated, Loading
//     Authenticated  3  account stored, signal raised -> AccountReady, Loading
// resetState goes to Loading from any state; a "PricePlan"/"Welcome" address with a subscriber
// id while a token is held goes to AccountReady from any state; accept/close complete the
// authentication from AccountReady.
//
// Trust: tokens only from HTTPS replies of the current web-API hosts, page reports only from
// HTTPS addresses of the current accounts-site hosts (qvUIWebAddress.h). SSL errors abort.
// Tokens and (unless QV_TESTING) subscriber ids never reach the log.
//
// The first load after resetState has a deadline (kLoadDeadlineMs): a site that takes the
// connection and never answers would leave the user with nothing on screen. Past it the load is
// stopped and ends as a failed load does (cancelled), once; a page that arrives in time, a load
// that ends otherwise, stopLoading and the next resetState disarm it.
//
// Signals (OnboardingWindow's): authenticated, cancelled, loaded. Owned by the main window; everything runs on the GUI thread (web engine, network manager
// and the window's calls); no locks. The account list and account are not owned.
#include <QList>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <memory>

#include "qvUIOneShotTimer.h"
#include "qvUIOnboardingNetworkAccessManager.h"
#include "qvUIWebAddress.h"
#include "qvUIWebDialogs.h"

class QNetworkReply;
class QWebView;

namespace qvUI {

class OnboardingWebView;

class OnboardingDialog : public OnboardingWindow {
    Q_OBJECT
public:
    enum State { Loading = 0, Loaded = 1, AccountReady = 2, Authenticated = 3 };
    // How long the onboarding page may take to load before it counts as not loaded.
    static constexpr int kLoadDeadlineMs = 20000;

    OnboardingDialog(qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account,
                     QWidget* parent = nullptr);
    ~OnboardingDialog() override;

    void setAffiliateId(const QString& affiliateId) override { m_affiliateId = affiliateId; }
    void resetState() override;
    bool isLoading() const override { return m_state == Loading; }
    void stopLoading() override;

    // The onboarding address for these arguments: QV_ONBOARDING_URL as given, else the
    // staging or production accounts site's landing page, with %1 and %2 filled in.
    static QString onboardingAddress(const QString& affiliateId, const QString& locale);
    // The timer of the load's deadline (a real one unless replaced, as tests do).
    void setLoadDeadlineTimer(std::unique_ptr<OneShotTimer> timer) { m_loadDeadline = std::move(timer); }

    int state() const override { return m_state; }
    const QString& subscriberId() const { return m_subscriberId; }
    const QString& apiToken() const { return m_apiToken; }
    const WebAddress::Error& lastError() const { return m_error; }

public slots:
    void accept() override;
    void networkRequestFinished(QNetworkReply* reply);
    void handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void loadStarted();
    void loadFinished(bool ok);
    void progressUpdate(int percent);
    void urlChanged(const QUrl& url);
    void showErrorDialog();
    void linkClicked(const QUrl& url);
    void onWindowCloseRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Every showing starts on the onboarding page: a payment window still open when the dialog
    // goes (closed, Escape, accepted; not minimised) is blanked and put away.
    void hideEvent(QHideEvent* event) override;

private:
    void closePopup();
    void loadDeadlinePassed();
    void onboardingPage(const QUrl& url);
    void subscriberReported(const QUrlQuery& items, const char* logText);
    void completeAuthentication();
    void openInBrowser(const char* path);

    qvACC::VPN::AccountsContainer* m_accounts;
    qvACC::VPN::Account* m_account;
    OnboardingNetworkAccessManager m_networkAccessManager;
    int m_state = Loading;
    QString m_url;
    QString m_affiliateId;
    OnboardingWebView* m_webView;
    QWebView* m_popupView;
    WebAddress::Error m_error;
    QString m_subscriberId;
    QString m_apiToken;
    std::unique_ptr<OneShotTimer> m_loadDeadline = std::make_unique<QtOneShotTimer>();
    bool m_givingUp = false;  // the deadline stops the load: its own report of the stop is not a second failure
};

}  // namespace qvUI
