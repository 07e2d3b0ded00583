// The main window's account links and sharing: pages of the accounts web site opened signed in
// with a one-time auto-login token (qvUIAccountLinks.h), the lost-password and terms pages, the
// local open-source notices, and the referral link shared through a Facebook post the client
// makes itself, a tweet intent, a new mail message and the clipboard.
//
// Facebook post: a multipart form POST to https://<graph host>/v2.5/me/feed with the fields
// "access_token", "link" (the referral link) and "message" (the share page's text). A transfer
// that completes counts as done whatever Facebook answers; a transfer failure leaves the user on
// the share page to try again with the stored access token.
//
// Secrets: the auto-login token and the Facebook access token travel only in the address or the
// form, never to a log. Query values are percent-encoded as a whole (a tweet or token holding
// "&" or "#" stays one value).
//
// One account page at a time: from the click until its page is handed to the browser, the
// window's upgrade buttons say "Opening..." and take no click, the tray menu shows its account
// and upgrade entries so too (it asks isOpeningAccountLink), and any other way to a page sends
// nothing: three clicks on a slow web API open one page. The page is the account's that asked: a
// sign-out meanwhile gives the buttons back, and the page, signed in with the token of an account
// no longer signed in, is not opened. So a post on Facebook that answers after a sign-out changes
// no page of the next account's.
//
// Threads: GUI thread, but the auto-login request and the Facebook post run on the shared pool
// through `tasks`: the page opens, and the share page changes, once their answer is back (posted
// to the GUI thread). The post button stays disabled while a post runs, so one click posts once.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrlQuery>

#include "qvACCAutoLoginToken.h"
#include "qvACCVPNAccount.h"
#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvNETCertificateManager.h"
#include "qvNETHttpPostRequest.h"
#include "qvUIAccountLinks.h"
#include "qvUIExternalLinks.h"
#include "qvUIMainMenu.h"
#include "qvUIPageStatus.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const char kGraphFeedPath[] = "/v2.5/me/feed";
const char kTermsPath[] = "/terms_of_service";
const char kCertificateSet[] = "cacert";
const int kPostSSLVersion = 1;

QUrl siteAddress(qvCOR::Setting host, const QString& path) {
    return AccountLinks::httpsAddress(qvCOR::setting(host), path);
}

}  // namespace

// --- Accounts web site ---

void MainMenu::openAccountLink(const QString& url) {
    if (m_openingAccountLink) {
        QV_LOG_INFO(kLog, "An account page is being opened already: this one is not");
        return;
    }
    showAccountLinkBusy(true);
    const AccountSession::Ticket ticket = m_session.ticket();
    m_tasks.start(std::make_shared<qvACC::AutoLoginToken>(m_account->apiToken()),
                  [this, url, ticket](qvACC::AutoLoginToken& request) {
                      const std::string token = request.token();
                      // Without a token the page still opens, only not signed in and without tracking values.
                      m_tasks.post([this, url, token, ticket] {
                          if (!m_session.isCurrent(ticket)) {
                              QV_LOG_INFO(kLog, "An account page asked for before a sign-out is not opened");
                              return;
                          }
                          showAccountLinkBusy(false);
                          openExternal(token.empty() ? QUrl(url, QUrl::StrictMode) : AccountLinks::signedIn(url, token));
                      });
                  });
}

bool MainMenu::isOpeningAccountLink() const { return m_openingAccountLink; }

void MainMenu::showAccountLinkBusy(bool busy) {
    m_openingAccountLink = busy;
    for (QPushButton* button : {ui->upgrade_btn, ui->bandwidth_upgrade_btn, ui->over_bandwidth_upgrade_btn,
                                ui->oxbel_over_bandwidth_upgrade_btn}) {
        if (busy) {
            m_linkButtonLooks[button] = {button->text(), button->styleSheet()};
            m_status->showButtonBusy(button, tr("Opening..."));
            continue;
        }
        const auto look = m_linkButtonLooks.find(button);
        if (look == m_linkButtonLooks.end()) continue;
        button->setText(look->second.first);
        button->setStyleSheet(look->second.second);
        button->setEnabled(true);
        m_linkButtonLooks.erase(look);
    }
}

void MainMenu::openUpgradeLink() {
    openAccountLink(AccountLinks::production(freePlan() ? AccountLinks::kUpgradePage : AccountLinks::kTorrentUpgradePage));
}

void MainMenu::on_upgrade_btn_clicked() { openUpgradeLink(); }

void MainMenu::on_bandwidth_upgrade_btn_clicked() { openUpgradeLink(); }

void MainMenu::on_over_bandwidth_upgrade_btn_clicked() { openUpgradeLink(); }

void MainMenu::on_forgot_btn_clicked() {
    openExternal(QUrl(AccountLinks::production(AccountLinks::kLostPasswordPage), QUrl::StrictMode));
}

void MainMenu::on_signup_btn_clicked() { ui->stackedWidget->setCurrentWidget(ui->registerPage); }

void MainMenu::on_register_terms_btn_clicked() {
    openExternal(siteAddress(qvCOR::Setting::MakerSiteHost, kTermsPath));
}

void MainMenu::on_thirdparty_pushbutton_clicked() {
    ui->thirdparty_label->setStyleSheet("QLabel{color:#2C8EBB; font-size:11px;}");
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const boost::filesystem::path folder = info != nullptr ? info->path(qvAI::kApplicationResourcePath)
                                                           : boost::filesystem::path();
    openExternal(QUrl::fromLocalFile(QString::fromStdString((folder / "thirdparty.html").string())));
}

// --- Sharing the referral link ---

void MainMenu::on_free_reward_love_facebook_clicked() {
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_share_facebook);
    ui->free_reward_share_facebook_status->setWordWrapMode(QTextOption::WordWrap);
}

void MainMenu::on_free_reward_share_facebook_return_clicked() {
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_love);
}

void MainMenu::on_free_reward_share_facebook_post_clicked() {
    if (!m_session.state().facebookAccessToken.isEmpty()) {
        postStatusOnFacebook();
        return;
    }
    // A successful sign-in calls facebookAuthenticated, which stores the token and posts.
    if (FacebookWindow* dialog = facebookDialog()) dialog->start();
}

FacebookWindow* MainMenu::facebookDialog() {
    if (m_facebookDialog) return m_facebookDialog.get();
    WebDialogs* factory = webDialogs();
    if (factory == nullptr) return nullptr;
    m_facebookDialog.reset(factory->makeFacebook());
    m_facebookDialog->setAppId(QString::fromStdString(qvCOR::setting(qvCOR::Setting::FacebookApplicationId)));
    m_facebookDialog->setScope({"publish_actions"});
    connect(m_facebookDialog.get(), &FacebookWindow::authenticated, this, &MainMenu::facebookAuthenticated);
    // The window made way for the sign-in window (it hides when another window takes the
    // keyboard): closed in any way, by its close control, Escape or a sign-in, the sign-in window
    // goes alone and the window comes back on its share page.
    connect(m_facebookDialog.get(), &QDialog::finished, this, [this] { showWindow(); });
    return m_facebookDialog.get();
}

namespace {

// The Facebook post as a request the window's tasks can run: the form, and the response once
// performed (empty when the transfer could not be set up).
struct FacebookPost {
    qvNET::HttpPostRequest post;
    qvNET::HttpResponsePtr response;
    void setTask(qvCOR::AsyncTask* task) { post.setTask(task); }
    void perform() { response = post.perform(); }
};

}  // namespace

void MainMenu::postStatusOnFacebook() {
    const QString message = ui->free_reward_share_facebook_status->toPlainText();
    auto request = std::make_shared<FacebookPost>();
    qvNET::HttpPostRequest& post = request->post;
    post.setURL(siteAddress(qvCOR::Setting::FacebookGraphHost, kGraphFeedPath).toString().toStdString());
    post.setSSLVersion(kPostSSLVersion);
    post.setCipherList(qvNET::defaultCipherList());
    post.setCertificates(qvNET::CertificateManager::instance().get(kCertificateSet));
    const AccountState& account = m_session.state();
    post.addField("link", account.referralLink);
    post.addField("message", message.toUtf8().toStdString());
    post.addField("access_token", account.facebookAccessToken.toUtf8().toStdString());
    ui->free_reward_share_facebook_post->setEnabled(false);
    const AccountSession::Ticket ticket = m_session.ticket();
    m_tasks.start(request, [this, ticket](FacebookPost& done) {
        const int networkCode = done.response ? done.response->networkCode() : -1;
        const std::string body = networkCode == 0 ? done.response->body() : std::string();
        m_tasks.post([this, networkCode, body, ticket] {
            if (!m_session.isCurrent(ticket)) return;
            ui->free_reward_share_facebook_post->setEnabled(true);
            if (networkCode != 0) {
                QV_LOG_DEBUG(kLog, "post status error " << networkCode);
                return;
            }
            QV_LOG_DEBUG(kLog, "post status finished");
            QV_LOG_DEBUG(kLog, "post status data = " << body);
            ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_love);
        });
    });
}

void MainMenu::on_free_reward_love_twitter_clicked() {
    const QString text = tr("I took back my online privacy with @QuenvarInc. Encrypt your Internet connection for "
                            "free with bonus data.") +
                         tr(" %1").arg(QString::fromStdString(m_session.state().referralLink));
    QUrl tweet = siteAddress(qvCOR::Setting::TwitterHost, "/intent/tweet");
    QUrlQuery query;
    query.addQueryItem("text", QString::fromLatin1(QUrl::toPercentEncoding(text)));
    tweet.setQuery(query);
    openExternal(tweet);
}

void MainMenu::on_free_reward_love_email_clicked() {
    const QByteArray subject = QUrl::toPercentEncoding(tr("Check out Quenvar!"));
    const QByteArray body =
        QUrl::toPercentEncoding(QString::fromStdString(m_session.state().referralEmailTemplate), QByteArray(), "\n");
    const QByteArray message = "mailto:?subject=" + subject + "&body=" + body;
    openExternal(QUrl::fromEncoded(message, QUrl::StrictMode));
}

void MainMenu::on_free_reward_love_copy_and_paste_clicked() {
    QApplication::clipboard()->setText(QString::fromStdString(m_session.state().referralLink), QClipboard::Clipboard);
    m_status->holdButtonUntilReset(ui->free_reward_love_copy_and_paste, tr("Copied"));
}

}  // namespace qvUI
