// Another account signs in where one is saved, as a person meets it: the real application object
// against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with trayer, the
// address and password typed key by key and SIGN IN clicked (or Return pressed) with xdotool. The
// sign-in page offers the saved account's address when it comes up; what the user typed over it
// is what reaches the web API, and the list the client hands the service to save then holds both
// accounts, the new one latest. Its own part: one application object at a time.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qvUIAccountPagesTestSupport.h"
#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvACC::VPN::AccountsContainer;

const int kDeadlineMs = 20000;
const char kSaved[] = "alice@example.com";
const char kTyped[] = "bob@example.com";
const char kTypedPassword[] = "bob's secret";

class SecondAccountTest : public qvUITest::SignedInClientFixture {
protected:
    Ui_qvUIMainMenu* ui() { return app().mainMenu.ui; }

    // The service's list restored: the saved account, signed out (a device, no session) or with
    // the session it had.
    void restoreSaved(const std::string& session = "") {
        emit app().reachability.connectionAvailable();
        ASSERT_TRUE(app().logins.isLoggedOut());
        AccountsContainer saved;
        saved.setLatestLoggedIn(qvUITest::savedAccount(kSaved, session, "DEV-7", "DE"));
        app().onAccountsRestored(saved);
    }
    bool pageShows(const char* page) {
        return QTest::qWaitFor(
            [&] { return app().mainMenu.isVisible() && app().currentPageName() == page; }, kDeadlineMs);
    }
    // The last sign-in the web API received (an empty one before the first).
    qvTEST::RecordedRequest lastSignIn() {
        qvTEST::RecordedRequest last;
        for (const qvTEST::RecordedRequest& request : server->requests()) {
            if (request.path == "/v2/subscriber_login") last = request;
        }
        return last;
    }
};

// Four ways to the sign-in page with an account saved: a sign-out, a start with the account
// signed out, a first-use start (the onboarding page cannot load: the welcome page's "Sign In"),
// and a start whose saved session could not be loaded (the web API's error: the session stays,
// and SIGN IN must not load it again, over the typed password). Once, the internet goes and comes
// back after the typing (the page asks for the sign-in again).
TEST_F(SecondAccountTest, AnotherAccountTypedOverTheSavedOneSignsIn) {
    qvTEST::ScopedEnvironment firstUse{"QV_FIRSTUSE"};
    const struct {
        const char* name;
        std::function<void()> toTheSignInPage;
        bool pressReturn;  // Return in the password field instead of a click on SIGN IN
        bool internetLostAndBack;
        const char* savedSession;  // the saved account's entry afterwards (no sign-out: it stays)
    } cases[] = {
        {"after a sign-out",
         [this] {
             ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
             ASSERT_NO_FATAL_FAILURE(clickTrayEntry({"Settings", QString("Sign out (") + kSaved + ")"}));
             ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, kDeadlineMs)) << trace();
             emit app().vpn.disconnected();  // as the VPN controller reports the stop
         },
         false, false, ""},
        {"after a restart", [this] { ASSERT_NO_FATAL_FAILURE(restoreSaved()); }, true, true, ""},
        {"after a first-use start",
         [&] {
             firstUse.set("1");
             ASSERT_NO_FATAL_FAILURE(restoreSaved());
             ASSERT_TRUE(pageShows("welcomePage"));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
             qvUITest::click(ui()->loginButton);
         },
         false, false, ""},
        {"after a saved session failed to load",
         [this] {
             server->setReply("/v2/device_login", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
             ASSERT_NO_FATAL_FAILURE(restoreSaved("stored-session"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !ui()->login_status->text().isEmpty(); }, kDeadlineMs));
             ASSERT_FALSE(app().accounts.latestLoggedIn()->apiToken().text().empty()) << "the session stays";
             serveTheWebAPI();
             // The window stayed hidden while the session loaded: the tray icon brings it up.
             ASSERT_TRUE(area->waitForIcon());
             ASSERT_TRUE(area->clickIcon(qvUITest::kLeftButton, [&] { return app().mainMenu.isVisible(); }));
         },
         false, false, "stored-session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstUse.unset();
        newStart();
        c.toTheSignInPage();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pageShows("loginPage")) << app().currentPageName().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        EXPECT_EQ(ui()->email_edit->text().toStdString(), kSaved) << "the page offers the saved address";

        ASSERT_TRUE(qvUITest::typeInto(ui()->email_edit, kTyped)) << ui()->email_edit->text().toStdString();
        ASSERT_TRUE(qvUITest::typeInto(ui()->password_edit, kTypedPassword));
        if (c.internetLostAndBack) {
            emit app().reachability.connectionUnavailable();
            ASSERT_TRUE(pageShows("noInternetPage"));
            emit app().reachability.connectionAvailable();
            ASSERT_TRUE(pageShows("loginPage"));
            EXPECT_EQ(ui()->email_edit->text().toStdString(), kTyped) << "the page back as the user left it";
        }
        if (c.pressReturn) {
            qvUITest::pressKey("Return");
        } else {
            qvUITest::click(ui()->login_signin_btn);
        }
        const size_t deviceLogins = requestsTo("/v2/device_login");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lastSignIn().path.empty(); }, kDeadlineMs)) << trace();
        EXPECT_EQ(ui()->email_edit->text().toStdString(), kTyped) << "the field keeps what was typed";
        const qvTEST::RecordedRequest sent = lastSignIn();
        EXPECT_EQ(sent.field("login"), std::optional<std::string>(kTyped));
        EXPECT_EQ(sent.field("password"), qvTEST::digestOf(kTypedPassword));
        EXPECT_EQ(requestsTo("/v2/device_login"), deviceLogins) << "no stored session loaded by SIGN IN";
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, kDeadlineMs))
            << qvUITest::plain(ui()->login_status->text()) << "\n" << trace();

        // The list the client hands the service: both accounts, the new one latest and signed in,
        // the saved one as it was.
        const AccountsContainer& list = app().accounts;
        const auto latest = list.latestLoggedIn();
        EXPECT_EQ(latest->subscriberID().text(), kTyped);
        EXPECT_EQ(latest->apiToken().text(), qvTEST::kReplyToken);
        EXPECT_EQ(latest->device().id().text(), "DEV-0001") << "this machine registered for the new account";
        ASSERT_TRUE(list.contains(qvACC::SubscriberID(kSaved)));
        const auto saved = list.accountFor(qvACC::SubscriberID(kSaved));
        EXPECT_EQ(saved->apiToken().text(), c.savedSession);
        EXPECT_EQ(saved->device().id().text(), "DEV-7");
        EXPECT_EQ(saved->regionCountryCode().text(), "DE");
        EXPECT_EQ(app().account.subscriberID().text(), kTyped) << "the current account";
    }
}

}  // namespace

namespace {

// A first-use start where an account is saved (signed out): the welcome page's "Create account",
// another address and its password typed, CREATE ACCOUNT clicked. Created, the new account is the
// list's latest, signed in, and the saved one keeps its entry (the list holds both). Where the
// server ends the new session before the device is registered (code 21), nothing is stored: the
// list is as it was, and the page says why and can be used again.
TEST_F(SecondAccountTest, AnAccountCreatedWhereOneIsSavedIsSavedBesideIt) {
    qvTEST::ScopedEnvironment firstUse{"QV_FIRSTUSE"};
    const struct {
        const char* name;
        bool sessionEnded;
    } cases[] = {{"created", false}, {"the session ended at the device's registration", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newStart();
        if (c.sessionEnded) {
            qvTEST::HttpReply ended;
            ended.headers = {{"Content-Type", "application/json"}};
            ended.body = R"({"return_code": {"21": "Session gone"}})";
            server->setReply("/v2/register_device", ended);
        }
        firstUse.set("1");
        ASSERT_NO_FATAL_FAILURE(restoreSaved());
        ASSERT_TRUE(pageShows("welcomePage"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        qvUITest::click(ui()->registerButton);
        ASSERT_TRUE(pageShows("registerPage"));
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_email_edit, kTyped));
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_password1_edit, kTypedPassword));
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_password2_edit, kTypedPassword));
        qvUITest::click(ui()->register_signup_btn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/v2/register_device") == 1; }, kDeadlineMs)) << trace();

        const AccountsContainer& list = app().accounts;
        if (c.sessionEnded) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ui()->register_signup_btn->isEnabled(); }, kDeadlineMs));
            EXPECT_TRUE(ui()->register_status->text().startsWith("Please quit Quenvar and try again"))
                << ui()->register_status->text().toStdString();
            EXPECT_EQ(list.latestLoggedIn()->subscriberID().text(), kSaved);
            EXPECT_FALSE(list.contains(qvACC::SubscriberID(kTyped)));
            EXPECT_TRUE(app().logins.isLoggedOut());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, kDeadlineMs))
                << ui()->register_status->text().toStdString() << "\n" << trace();
            const auto latest = list.latestLoggedIn();
            EXPECT_EQ(latest->subscriberID().text(), kTyped);
            EXPECT_EQ(latest->apiToken().text(), qvTEST::kReplyToken);
            EXPECT_EQ(latest->device().id().text(), "DEV-0001");
            EXPECT_EQ(app().account.subscriberID().text(), kTyped) << "the current account";
        }
        ASSERT_TRUE(list.contains(qvACC::SubscriberID(kSaved))) << "the saved account's entry";
        const auto saved = list.accountFor(qvACC::SubscriberID(kSaved));
        EXPECT_EQ(saved->apiToken().text(), "");
        EXPECT_EQ(saved->device().id().text(), "DEV-7");
        EXPECT_EQ(saved->regionCountryCode().text(), "DE");
    }
}

}  // namespace
