// The main window's account links and sharing: the accounts site opened signed in (auto-login
// token from the HTTPS stand-in, tracking values, encoding), the fixed pages, the Facebook post
// against a stand-in of the Graph API, the tweet intent, the mail message and the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>

#include "qvNETCertificateManager.h"
#include "qvTESTLogCapture.h"
#include "qvUIAccountLinks.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMainMenuWebTestSupport.h"

namespace {

using qvUITest::MainMenuWebTest;

const char kAccounts[] = "https://accounts.quenvar.invalid";

// Returns the newest address handed to the opener, fully encoded so that percent escapes are
// compared as text. It returns an empty string when nothing was opened, so a comparison fails
// instead of calling last() on an empty list.
QString lastOpened() {
    const QList<QUrl> opened = qvTEST::openedUrls();
    return opened.isEmpty() ? QString() : opened.last().toString(QUrl::FullyEncoded);
}

// The account links open once their token request is answered: waits for the next opened page.
QString nextOpened(int before) {
    // Polls until more than `before` addresses have been recorded. On a timeout the EXPECT records
    // the failure but still returns whatever was last opened, so the caller's comparison shows the
    // mismatch. Callers clear the list first and pass 0.
    EXPECT_TRUE(qvTEST::settle([before] { return qvTEST::openedUrls().size() > before; }));
    return lastOpened();
}

// FullyDecoded undoes every percent escape, so the value compares equal to the raw text that went
// into the address.
QString decodedItem(const QUrl& url, const char* key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// The token is spliced into the JSON unescaped, so it must not contain a double quote or a
// backslash. The characters used in TokenIsOneEncodedQueryValue are all valid inside a JSON
// string.
qvTEST::HttpReply tokenReply(const std::string& token) {
    return qvTEST::accountReply(R"({"auto_login_token": ")" + token + R"(", "expiry": 1700000000})");
}

// Each case opens one account link and compares the whole address: the page path, then the token
// as the first query item, then the three tracking values. Only utm_campaign differs between
// cases, filled into the %1 of `tracked`; the staging case fills it with an empty string, so the
// item is still present but has no value.
TEST_F(MainMenuWebTest, AccountLinksOpenSignedInWithTheirCampaign) {
    const QString tracked = "?token=auto-secret-9&utm_source=Windows_Desktop&utm_campaign=%1&utm_medium=Quenvar_Product";
    const struct {
        const char* name;
        std::function<void(qvUI::MainMenu&)> open;
        QString expected;
    } cases[] = {
        {"upgrade button, free plan",
         [](qvUI::MainMenu& m) {
             // On the free plan the upgrade button leads to the plain /upgrade page.
             qvUI::MainMenuProbe::setFreePlan(m, true);
             m.ui->upgrade_btn->click();
         },
         kAccounts + QString("/upgrade") + tracked.arg("Upgrade_Menu_Link")},
        {"data-warning upgrade, paid plan",
         [](qvUI::MainMenu& m) {
             // On the paid plan the data-warning button leads to the torrenting upgrade page
             // instead.
             qvUI::MainMenuProbe::setFreePlan(m, false);
             m.ui->bandwidth_upgrade_btn->click();
         },
         kAccounts + QString("/upgrade/cresk-vpn-torrenting") + tracked.arg("Upgrade_Menu_Link")},
        {"over-allowance upgrade",
         [](qvUI::MainMenu& m) {
             qvUI::MainMenuProbe::setFreePlan(m, true);
             m.ui->over_bandwidth_upgrade_btn->click();
         },
         kAccounts + QString("/upgrade") + tracked.arg("Upgrade_Menu_Link")},
        {"account page",
         [](qvUI::MainMenu& m) { m.openAccountLink(qvUI::AccountLinks::production(qvUI::AccountLinks::kAccountPage)); },
         kAccounts + QString("/") + tracked.arg("Accounts_Menu_Link")},
        {"staging torrent upgrade: no campaign",
         [](qvUI::MainMenu& m) {
             m.openAccountLink(qvUI::AccountLinks::staging(qvUI::AccountLinks::kTorrentUpgradePage));
         },
         QString("https://accounts-staging.quenvar.invalid/upgrade/cresk-vpn-torrenting") + tracked.arg("")},
    };
    // Created before the loop so it holds the messages of all five cases, which are searched for
    // the token at the end.
    qvTEST::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case lets nextOpened(0) wait for this case's address only.
        qvTEST::clearOpenedUrls();
        c.open(*menu);
        EXPECT_EQ(nextOpened(0), c.expected);
    }
    // Five cases give five token requests: every account link asks for a token, staging ones
    // included. The first request must carry the window's session cookie.
    const auto asked = requestsTo("/v2/get_auto_login_token");
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_NE(asked[0].header("Cookie").find("api_session=window-token"), std::string::npos);
    EXPECT_FALSE(log.anyMessageContains("auto-secret-9"));
}

// An account page asked for, then a sign-out before the web API answers: the buttons are given back
// at once, and the page, signed in for an account no longer signed in, is not opened. What was
// written for Facebook goes with the account too.
TEST_F(MainMenuWebTest, ASignOutLeavesNoPageOrMessageOfTheAccount) {
    // The reply is held, so the token request stays unanswered until releaseStalled and the
    // sign-out lands while it is in flight.
    server->setReply("/v2/get_auto_login_token", qvTEST::held(tokenReply("alice-secret")));
    // The opened list is not cleared here, so the count taken now is what must still hold at the
    // end.
    const int before = qvTEST::openedUrls().size();
    qvUI::MainMenuProbe::setFreePlan(*menu, true);
    ui->upgrade_btn->click();
    // Waits until the request has reached the server, so the window really is waiting for a token
    // when the account signs out.
    ASSERT_TRUE(qvTEST::settle([this] { return !requestsTo("/v2/get_auto_login_token").empty(); }));
    ASSERT_TRUE(menu->isOpeningAccountLink());
    ui->free_reward_share_facebook_status->setPlainText("Alice says: join me");

    // Ending the session is the sign-out. Everything checked below must already hold on return,
    // before the held reply is released.
    session.end();
    EXPECT_FALSE(menu->isOpeningAccountLink());
    EXPECT_TRUE(ui->upgrade_btn->isEnabled());
    EXPECT_EQ(ui->upgrade_btn->text(), "UPGRADE NOW");
    EXPECT_TRUE(ui->free_reward_share_facebook_status->toPlainText().isEmpty());
    // The capture starts after the sign-out, so the awaited message can only come from handling
    // the late reply.
    qvTEST::LogCapture log;
    server->releaseStalled();
    // The log line shows that the late reply has been handled, so the unchanged count below is not
    // just a reply that has not arrived yet.
    ASSERT_TRUE(qvTEST::settle([&] { return log.anyMessageContains("is not opened"); }));
    EXPECT_EQ(qvTEST::openedUrls().size(), before);
}

TEST_F(MainMenuWebTest, AccountLinkWithoutATokenOpensThePlainPage) {
    // An HTTP failure and an error reported by the API both end the same way: the page opens as
    // the plain address, with no token and no tracking items.
    for (auto fault : {qvTEST::AccountFault::HttpError, qvTEST::AccountFault::APIError}) {
        SCOPED_TRACE(static_cast<int>(fault));
        server->setReply("/v2/get_auto_login_token", qvTEST::accountReply("{}", fault));
        qvTEST::clearOpenedUrls();
        menu->openAccountLink(QString(kAccounts) + "/");
        EXPECT_EQ(nextOpened(0), QString(kAccounts) + "/");
    }
}

TEST_F(MainMenuWebTest, TokenIsOneEncodedQueryValue) {
    // Each character here would break the query if it were not encoded: & would split off another
    // item, "utm_source=" would add a second utm_source, # would start a fragment, + could be read
    // as a space, and %41 would be decoded.
    const std::string token = "a&utm_source=x#frag+b%41 c";
    server->setReply("/v2/get_auto_login_token", tokenReply(token));
    menu->openAccountLink(QString(kAccounts) + "/upgrade");
    const QUrl opened(nextOpened(0));
    EXPECT_TRUE(opened.fragment().isEmpty());
    // Exactly four items: the token plus the three tracking values.
    EXPECT_EQ(QUrlQuery(opened).queryItems().size(), 4);
    EXPECT_EQ(decodedItem(opened, "token").toStdString(), token);
    EXPECT_EQ(decodedItem(opened, "utm_source"), "Windows_Desktop");
}

TEST_F(MainMenuWebTest, FixedPagesAndSignUp) {
    // These pages are compared at once with lastOpened, with no waiting, because no token is asked
    // for.
    menu->ui->forgot_btn->click();
    EXPECT_EQ(lastOpened(), QString(kAccounts) + "/lost_password");
    menu->ui->register_terms_btn->click();
    EXPECT_EQ(lastOpened(), "https://www.quenvar-networks.invalid/terms_of_service");
    menu->ui->thirdparty_pushbutton->click();
    // The third-party notice opens as a local file, not as a web address.
    EXPECT_TRUE(qvTEST::openedUrls().last().isLocalFile());
    EXPECT_TRUE(lastOpened().endsWith("/thirdparty.html"));
    EXPECT_EQ(ui->thirdparty_label->styleSheet(), "QLabel{color:#2C8EBB; font-size:11px;}");
    EXPECT_TRUE(requestsTo("/v2/get_auto_login_token").empty()) << "these pages open without a token";
    ui->stackedWidget->setCurrentWidget(ui->loginPage);
    // Sign-up opens no address; it switches the stacked widget from the login page to the register
    // page.
    ui->signup_btn->click();
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->registerPage);
}

TEST_F(MainMenuWebTest, TweetAndMailCarryTheReferralLink) {
    // The link holds ?, & and #, and the mail template holds a line feed and &. Both must survive
    // encoding as single query values.
    qvUI::MainMenuProbe::setReferral(*menu, "https://accounts.quenvar.invalid/r/77?a=1&b=2#x",
                                     "Join me:\nhttps://r/77 & more");
    const QString tweet = "I took back my online privacy with @QuenvarInc. Encrypt your Internet connection for free "
                          "with bonus data.";
    ui->free_reward_love_twitter->click();
    QUrl opened = qvTEST::openedUrls().last();
    EXPECT_EQ(opened.host(), "twitter.com");
    EXPECT_EQ(opened.path(), "/intent/tweet");
    EXPECT_EQ(QUrlQuery(opened).queryItems().size(), 1) << "the link's & and # stay inside the text";
    // The tweet text is the fixed sentence, one space, then the referral link, all in one `text`
    // item.
    EXPECT_EQ(decodedItem(opened, "text"), tweet + " https://accounts.quenvar.invalid/r/77?a=1&b=2#x");

    qvUI::MainMenuProbe::setReferralLink(*menu, "");
    ui->free_reward_love_twitter->click();
    EXPECT_EQ(decodedItem(qvTEST::openedUrls().last(), "text"), tweet + " ") << "an empty link leaves the space";

    ui->free_reward_love_email->click();
    opened = qvTEST::openedUrls().last();
    EXPECT_EQ(opened.scheme(), "mailto");
    EXPECT_EQ(decodedItem(opened, "subject"), "Check out Quenvar!");
    // The mail body is the mail template alone, not the link.
    EXPECT_EQ(decodedItem(opened, "body"), "Join me:\nhttps://r/77 & more");
    // The fully encoded address is searched for %0A, the encoded line feed.
    EXPECT_NE(lastOpened().indexOf("%0A"), -1) << "line feeds are encoded";
}

TEST_F(MainMenuWebTest, CopyPutsTheLinkOnTheClipboard) {
    qvUI::MainMenuProbe::setReferralLink(*menu, "https://accounts.quenvar.invalid/r/77");
    ui->free_reward_love_copy_and_paste->click();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "https://accounts.quenvar.invalid/r/77");
    // The button reports the copy and is disabled; a timer with a 3000 ms interval is started.
    EXPECT_EQ(ui->free_reward_love_copy_and_paste->text(), "Copied");
    EXPECT_FALSE(ui->free_reward_love_copy_and_paste->isEnabled());
    EXPECT_TRUE(menu->buttonResetTimer.isActive());
    EXPECT_EQ(menu->buttonResetTimer.interval(), 3000);
}

// The Graph API's stand-in: the same HTTPS server, trusted through the "cacert" set.
class FacebookPostTest : public MainMenuWebTest {
protected:
    // The base suite setup runs first because it creates the server whose CA file is needed here.
    // The static local's initializer runs once per process, so the CA is added to the "cacert" set
    // only once, even if several suites run this setup.
    static void SetUpTestSuite() {
        MainMenuWebTest::SetUpTestSuite();
        static const bool trusted = [] {
            qvNET::CertificateManager::instance().add("cacert", server->caFile());
            return true;
        }();
        (void)trusted;
    }
    // Points the Graph host at the HTTPS server and gives the feed endpoint a JSON success reply.
    // It then sets the referral link and clicks the share button, which shows the share page, and
    // types a message. The message ends in non-ASCII UTF-8 bytes, to check that the message is
    // sent unaltered.
    void SetUp() override {
        MainMenuWebTest::SetUp();
        qputenv("QV_FACEBOOK_GRAPH_HOST", QByteArray::fromStdString(server->httpsHost()));
        qvTEST::HttpReply reply;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = R"({"id": "10_20"})";
        server->setReply("/v2.5/me/feed", reply);
        qvUI::MainMenuProbe::setReferralLink(*menu, "https://accounts.quenvar.invalid/r/77");
        ui->free_reward_love_facebook->click();
        ui->free_reward_share_facebook_status->setPlainText("Private at last \xc3\xa9");
    }
    void TearDown() override {
        // The variable is removed before the base teardown, so no later test posts to this server.
        qunsetenv("QV_FACEBOOK_GRAPH_HOST");
        MainMenuWebTest::TearDown();
    }
};

TEST_F(FacebookPostTest, PostWithAStoredTokenSendsTheFormAndReturns) {
    EXPECT_EQ(rewardPage(), "free_reward_share_facebook");
    EXPECT_EQ(ui->free_reward_share_facebook_status->wordWrapMode(), QTextOption::WordWrap);
    qvUI::MainMenuProbe::setFacebookAccessToken(*menu, "fb-token-1");
    qvTEST::LogCapture log;
    ui->free_reward_share_facebook_post->click();
    // The post button is disabled as soon as it is clicked, before any reply comes.
    EXPECT_FALSE(ui->free_reward_share_facebook_post->isEnabled()) << "one click, one post";
    // A successful post returns to the rewards love page and enables the button again.
    ASSERT_TRUE(qvTEST::settle([&] { return rewardPage() == "free_reward_love"; }));
    EXPECT_TRUE(ui->free_reward_share_facebook_post->isEnabled());
    const auto posts = requestsTo("/v2.5/me/feed");
    ASSERT_EQ(posts.size(), 1u);
    // The form carries the link, the message and the access token as separate fields.
    EXPECT_EQ(field(posts[0], "link"), "https://accounts.quenvar.invalid/r/77");
    EXPECT_EQ(field(posts[0], "message"), "Private at last \xc3\xa9");
    EXPECT_EQ(field(posts[0], "access_token"), "fb-token-1");
    EXPECT_EQ(rewardPage(), "free_reward_love");
    EXPECT_FALSE(log.anyMessageContains("fb-token-1"));
}

// A reply with HTTP status 500 still counts as a finished post and returns to the love page. A
// transfer that fails outright is logged at DEBUG, stays on the share page and keeps the stored
// token.
TEST_F(FacebookPostTest, HttpErrorCountsAsDoneTransferFailureStays) {
    qvUI::MainMenuProbe::setFacebookAccessToken(*menu, "fb-token-1");
    qvTEST::HttpReply refused;
    refused.status = 500;
    server->setReply("/v2.5/me/feed", refused);
    ui->free_reward_share_facebook_post->click();
    EXPECT_TRUE(qvTEST::settle([&] { return rewardPage() == "free_reward_love"; }));

    // Clicking the share button on the love page opens the share page again for the second
    // attempt.
    ui->free_reward_love_facebook->click();
    qputenv("QV_FACEBOOK_GRAPH_HOST", "127.0.0.1:9");  // nothing listens there
    qvTEST::LogCapture log;
    ui->free_reward_share_facebook_post->click();
    // The failure shows only in the log, so the test waits for that message before checking the
    // page.
    ASSERT_TRUE(qvTEST::settle([&] { return log.contains("DEBUG", "ui", "post status error 7"); }));
    EXPECT_EQ(rewardPage(), "free_reward_share_facebook");
    EXPECT_TRUE(ui->free_reward_share_facebook_post->isEnabled()) << "the user may post again";
    EXPECT_EQ(menu->session().state().facebookAccessToken, "fb-token-1") << "kept for the next try";
}

// With no stored token, the click opens the sign-in dialog and sends nothing. The `authenticated`
// signal emitted by hand stands for a completed sign-in: it triggers the post with the new token
// and stores that token in the session.
TEST_F(FacebookPostTest, WithoutATokenTheSignInComesFirstThenThePostFollows) {
    qputenv("QV_FACEBOOK_WEB_HOST", "127.0.0.1:9");  // the sign-in page never loads here
    ui->free_reward_share_facebook_post->click();
    EXPECT_TRUE(menu->facebookDialog()->isVisible());
    EXPECT_TRUE(requestsTo("/v2.5/me/feed").empty());
    emit menu->facebookDialog()->authenticated("fb-token-2");
    ASSERT_TRUE(qvTEST::settle([&] { return rewardPage() == "free_reward_love"; }));
    const auto posts = requestsTo("/v2.5/me/feed");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(field(posts[0], "access_token"), "fb-token-2");
    EXPECT_EQ(menu->session().state().facebookAccessToken, "fb-token-2");
    EXPECT_EQ(rewardPage(), "free_reward_love");
    // The dialog is hidden and the variable removed, so later tests do not start with them.
    menu->facebookDialog()->hide();
    qunsetenv("QV_FACEBOOK_WEB_HOST");
}

}  // namespace
