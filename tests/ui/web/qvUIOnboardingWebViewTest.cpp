// The onboarding dialog with the real web engine, offscreen, against the accounts site's pages
// and the web API on the local HTTPS stand-in (qvTESTOnboardingSite.h).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvAIAppInfo.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTLogCapture.h"
#include "qvTESTOnboardingSite.h"
#include "qvTESTQt.h"
#include "qvUIFacebookLoginDialog.h"
#include "qvUIFakeTimer.h"
#include "qvUIOnboardingDialog.h"
#include "qvUIOnboardingNetworkAccessManager.h"
#include "qvUIOnboardingWebView.h"
#include "qvUIWebDialogTestSupport.h"

namespace {

// Upper bound for each wait on the real engine and network.
const int kPageTimeoutMs = 20000;

struct OnboardingWebViewTest : ::testing::Test {
    // The AppInfo is static so it outlives every test, since setInstance keeps its address. Its
    // values are the ones the header test expects.
    static void SetUpTestSuite() {
        static qvAI::AppInfo info("qv0211", "QuenvarVPN", "3.13.41", std::make_shared<qvTEST::FakeSystemFacts>());
        info.setClientAPIKey("client-key-1");
        qvAI::AppInfo::setInstance(&info);
    }

    // The site is served first, then trustInQt lets Qt accept its certificate, then the accounts
    // and API hosts are pointed at it.
    void SetUp() override {
        qvTEST::serveOnboardingSite(server);
        qvTEST::trustInQt(server);
        useHosts(server);
        env.set("QV_STAGING", std::nullopt);
        env.set("QV_ONBOARDING_URL", std::nullopt);
        env.set("QV_LOCALE", "de");
    }

    void useHosts(const qvTEST::HttpStandIn& site) {
        env.set("QV_ACCOUNTS_HOST", qvTEST::onboardingSiteHost(site));
        env.set("QV_API_HOST", qvTEST::onboardingAPIHost(site));
    }

    // Matches the path without its query, so the landing request with ?affiliate_id=... is found
    // under "/onboarding".
    std::vector<qvTEST::RecordedRequest> requestsFor(const std::string& path) const {
        std::vector<qvTEST::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }

    qvTEST::ScopedEnvironment env;
    qvTEST::HttpStandIn server;
    qvACC::VPN::AccountsContainer accounts;
    qvACC::VPN::Account current;
};

// Keeps the names that begin with "QV-", in the order received; rfind at position 0 is a prefix
// test.
std::vector<std::string> clientHeaderNames(const qvTEST::RecordedRequest& request) {
    std::vector<std::string> names;
    for (const std::string& name : request.headerNames()) {
        if (name.rfind("QV-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST_F(OnboardingWebViewTest, IdentificationHeadersGoOnlyToTheWebAPI) {
    qvUI::OnboardingNetworkAccessManager manager;
    for (const std::string& address : {"https://" + qvTEST::onboardingAPIHost(server) + "/v2/subscriber_login",
                                       server.httpsUrl("/onboarding")}) {
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString::fromStdString(address))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Waits until the reply finishes or the timeout passes; a failure names the address.
        ASSERT_TRUE(finished.wait(kPageTimeoutMs)) << address;
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << address;
        // deleteLater frees the reply once control returns to the event loop.
        reply->deleteLater();
    }
    const auto apiCalls = requestsFor("/v2/subscriber_login");
    ASSERT_EQ(apiCalls.size(), 1u);
    // The headers must arrive in exactly this order, not just as a set.
    const std::vector<std::string> order = {"QV-Client-Type", "QV-Client-Name", "QV-Client-Version",
                                            "QV-Operating-System", "QV-Platform-ID", "QV-Client-Locale",
                                            "QV-Client-API-Key"};
    EXPECT_EQ(clientHeaderNames(apiCalls[0]), order);
    EXPECT_EQ(apiCalls[0].header("QV-Client-Type"), "qv0211");
    EXPECT_EQ(apiCalls[0].header("QV-Client-Name"), "QuenvarVPN");
    EXPECT_EQ(apiCalls[0].header("QV-Client-Version"), "3.13.41");
    EXPECT_EQ(apiCalls[0].header("QV-Operating-System"), "Test System");
    // "de" comes from QV_LOCALE, set in SetUp.
    EXPECT_EQ(apiCalls[0].header("QV-Client-Locale"), "de");
    EXPECT_EQ(apiCalls[0].header("QV-Client-API-Key"), "client-key-1");
    const auto pages = requestsFor("/onboarding");
    ASSERT_EQ(pages.size(), 1u);
    // The page request carries no QV- headers at all.
    EXPECT_TRUE(clientHeaderNames(pages[0]).empty());
}

TEST_F(OnboardingWebViewTest, SignsInThroughTheSitePages) {
    qvUI::OnboardingDialog dialog(&accounts, &current);
    dialog.setAffiliateId("aff7");
    QSignalSpy authenticated(&dialog, &qvUI::OnboardingDialog::authenticated);
    QSignalSpy loaded(&dialog, &qvUI::OnboardingDialog::loaded);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    // Starts the load. From there the site's pages sign in with no input from the test, until
    // authenticated fires.
    dialog.resetState();
    ASSERT_TRUE(authenticated.wait(kPageTimeoutMs));

    EXPECT_EQ(authenticated.first().at(0).toString().toStdString(), qvTEST::kOnboardingSubscriberId);
    EXPECT_EQ(authenticated.first().at(1).toString().toStdString(), qvTEST::kReplyToken);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_EQ(dialog.state(), qvUI::OnboardingDialog::Authenticated);
    // A completed sign-in leaves the dialog hidden, with the account stored as the latest.
    EXPECT_FALSE(dialog.isVisible());
    const auto stored = accounts.latestLoggedIn();
    EXPECT_EQ(stored->subscriberID().text(), qvTEST::kOnboardingSubscriberId);
    EXPECT_EQ(stored->apiToken().text(), qvTEST::kReplyToken);

    const auto landing = requestsFor("/onboarding");
    ASSERT_FALSE(landing.empty());
    // The first page request carries the affiliate id set above and the locale from QV_LOCALE.
    EXPECT_EQ(landing[0].target, "/onboarding?affiliate_id=aff7&locale=de&view=Landing");
    const auto signIn = requestsFor("/v2/subscriber_login");
    ASSERT_EQ(signIn.size(), 1u);
    EXPECT_EQ(signIn[0].header("QV-Client-Type"), "qv0211");
}

TEST_F(OnboardingWebViewTest, UntrustedCertificateCancels) {
    qvTEST::HttpStandIn untrusted;  // its own CA, which nobody trusts
    qvTEST::serveOnboardingSite(untrusted);
    useHosts(untrusted);
    qvUI::OnboardingDialog dialog(&accounts, &current);
    QSignalSpy loaded(&dialog, &qvUI::OnboardingDialog::loaded);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    dialog.resetState();
    ASSERT_TRUE(cancelled.wait(kPageTimeoutMs));
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(dialog.state(), qvUI::OnboardingDialog::Loading);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(OnboardingWebViewTest, PaymentWindowOpensInPlaceAndClosesBack) {
    env.set("QV_TESTING", "1");
    // This view of the site opens a payment window and later asks to close it.
    env.set("QV_ONBOARDING_URL", server.httpsUrl("/onboarding?view=Popup"));
    qvTEST::LogCapture log;
    qvUI::OnboardingDialog dialog(&accounts, &current);
    dialog.resetState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("DEBUG", "ui", "Payment window closed request"); },
                                kPageTimeoutMs));
    // The text, spacing included, must match the message as logged.
    EXPECT_TRUE(log.contains("DEBUG", "ui", "createWindow called, type =0"));
    EXPECT_FALSE(requestsFor("/payment").empty());
    auto* main = dialog.findChild<qvUI::OnboardingWebView*>();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    // Once the payment window has closed, every web view other than the main one is hidden.
    for (QWebView* view : dialog.findChildren<QWebView*>()) {
        if (view != main) {
            EXPECT_FALSE(view->isVisible());
        }
    }
}

// A payment window left open when the dialog was closed (the title bar's close, or Escape): the
// next showing starts on the onboarding page again, the payment window put away.
TEST_F(OnboardingWebViewTest, EveryShowingStartsOnTheOnboardingPage) {
    env.set("QV_ONBOARDING_URL", server.httpsUrl("/onboarding?view=PopupStays"));
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        qvUI::OnboardingDialog dialog(&accounts, &current);
        auto* main = dialog.findChild<qvUI::OnboardingWebView*>();
        ASSERT_NE(main, nullptr);
        QWebView* payment = nullptr;
        // The payment view is the one child web view other than the main one; it exists from
        // construction, before any page loads.
        for (QWebView* view : dialog.findChildren<QWebView*>()) {
            if (view != main) payment = view;
        }
        ASSERT_NE(payment, nullptr);
        dialog.resetState();
        // The payment window shows in place of the main view, which is hidden meanwhile.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isVisible() && payment->isVisible(); }, kPageTimeoutMs));
        EXPECT_FALSE(main->isVisible());

        if (escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            dialog.close();
        }
        ASSERT_FALSE(dialog.isVisible());
        dialog.show();  // as the main window shows a loaded onboarding again
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(payment->isVisible());
        dialog.hide();
    }
}

// A site that takes the request for its page and never answers: at the load's deadline (fired by
// the test) the load ends as a failed one does, with one cancelled() and no dialog. A page that
// arrives in time takes the deadline with it.
TEST_F(OnboardingWebViewTest, ASilentSiteEndsAsAFailedLoadAtTheDeadline) {
    qvTEST::HttpStandIn silent;
    qvTEST::serveOnboardingSite(silent, qvTEST::OnboardingSite::Silent);
    qvTEST::trustInQt(silent);
    useHosts(silent);
    qvTEST::LogCapture log;
    qvUI::OnboardingDialog dialog(&accounts, &current);
    // The dialog takes ownership through the unique_ptr. The raw pointer is kept to inspect and
    // fire the timer and stays valid while the dialog lives.
    auto* deadline = new qvTEST::FakeOneShotTimer;
    dialog.setLoadDeadlineTimer(std::unique_ptr<qvUI::OneShotTimer>(deadline));
    QSignalSpy loaded(&dialog, &qvUI::OnboardingDialog::loaded);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    dialog.resetState();
    // The deadline is checked only once the site holds the request, so it is known to be armed
    // during the load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests("https").size() >= 1; }, kPageTimeoutMs))
        << "the site holds the page's request";
    ASSERT_TRUE(deadline->active);
    // The interval must be the dialog's published constant, 20 s as the warning below states.
    EXPECT_EQ(deadline->interval, qvUI::OnboardingDialog::kLoadDeadlineMs);
    EXPECT_EQ(cancelled.count(), 0);

    // Firing the deadline stops the load and raises cancelled once.
    deadline->fire();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(log.contains("WARN", "ui", "The onboarding page did not load within 20 s; giving it up"));
    // Releasing the held request after the stop must not count as a second failure.
    silent.releaseStalled();
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled.count(), 1) << "the stopped load is not a second failure";
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(dialog.state(), qvUI::OnboardingDialog::Loading);
    EXPECT_FALSE(dialog.isVisible());

    useHosts(server);  // an answering site
    dialog.resetState();
    ASSERT_TRUE(loaded.wait(kPageTimeoutMs));
    // Each resetState starts the deadline, and the page arriving in time stops it.
    EXPECT_EQ(deadline->starts, 2);
    EXPECT_FALSE(deadline->active) << "the page came in time";
    EXPECT_EQ(cancelled.count(), 1);
    dialog.hide();
}

// A dialog closed for good while its page still loads: the web view, deleted after the dialog's
// own part, stops the load and reports loadFinished(false), which must reach neither dialog's
// slots (the onboarding dialog would raise cancelled() from a dialog being destroyed; under
// UBSan the call into a destroyed dialog is a fault of its own).
TEST_F(OnboardingWebViewTest, DialogsDestroyedWhileTheirPageLoadsHearNothingFromIt) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server.setReply("/stalled", stall);
    // The Facebook dialog's oauth request stalls as well, so both dialogs are destroyed with a
    // load pending.
    server.setReply("/dialog/oauth", stall);
    env.set("QV_ONBOARDING_URL", server.httpsUrl("/stalled"));
    // Points the Facebook dialog at this server, so its oauth request lands here too.
    env.set("QV_FACEBOOK_WEB_HOST", server.httpsHost());
    qvTEST::LogCapture log;

    // Built on the heap so they can be deleted explicitly while their loads are still pending.
    auto* onboarding = new qvUI::OnboardingDialog(&accounts, &current);
    QSignalSpy cancelled(onboarding, &qvUI::OnboardingDialog::cancelled);
    onboarding->resetState();
    auto* facebook = new qvUI::FacebookLoginDialog;
    facebook->setAppId("123456789012345");
    facebook->start();
    // Both requests must have reached the server before deletion, so a load is really in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsFor("/stalled").size() == 1 && requestsFor("/dialog/oauth").size() == 1; },
                                kPageTimeoutMs));
    delete onboarding;
    delete facebook;
    EXPECT_EQ(cancelled.count(), 0);
    // This message could only come from a dialog's slot, so its absence shows that neither slot
    // ran.
    EXPECT_FALSE(log.contains("DEBUG", "ui", "webview load finished")) << "a dialog's slot ran";
    // Released only after both dialogs are gone, so the held requests can finish.
    server.releaseStalled();
}

}  // namespace
