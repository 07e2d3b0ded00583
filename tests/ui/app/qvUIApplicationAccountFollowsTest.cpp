// One account follows another, as people meet it: the real application object against the web
// API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with trayer, typed into and
// clicked with xdotool. The first account (alice) is on the unlimited plan with ad tracker
// blocking on and chose Japan; the next (bob) is on the 500 MB plan and never chose a region. While
// the web API holds every answer for bob, nothing of alice shows on any page, form or tray line;
// once they come, bob's own do. Nor does an attempt outlive the account-creation page. Its own
// part: one application object at a time.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvUIAccountPagesTestSupport.h"
#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;
using qvACC::VPN::AccountsContainer;

const int kDeadlineMs = 20000;
const char kFirst[] = "alice@example.com";
const char kFirstPassword[] = "alice's secret";
const char kNext[] = "bob@example.com";
const char kNextPassword[] = "bob's secret";
const char kUsagePath[] = "/v2/subscriber_usage";
const char kFeaturesPath[] = "/v2/subscriber_features";
const char* const kAccountPaths[] = {kUsagePath, kFeaturesPath, "/v2/feature_counters", "/v3/subscriber_rewards",
                                     "/v2/subscriber_referral_link"};

using qvUITest::usageOfPlan;

// The features of the first account's plan: torrents and ad tracker blocking on.
qvTEST::HttpReply firstAccountsFeatures() {
    std::string features = qvTEST::accountRouteData(kFeaturesPath);
    const std::string off = R"("ad_tracker_blocking", "description": "Blocker", "on": false)";
    features.replace(features.find(off), off.size(), R"("ad_tracker_blocking", "description": "Blocker", "on": true)");
    return qvTEST::accountReply(features);
}

bool sameIcon(const QIcon& shown, const char* resource) {
    EXPECT_TRUE(QFile::exists(resource)) << resource;
    const QSize size(24, 24);
    return shown.pixmap(size).toImage() == QIcon(resource).pixmap(size).toImage();
}

class AccountFollowsTest : public qvUITest::SignedInClientFixture {
protected:
    Ui_qvUIMainMenu* ui() { return app().mainMenu.ui; }

    // A new start, the web API answering as for the first account: its unlimited plan, ad tracker
    // blocking on, Japan in the region list.
    void newStartForTheFirst() {
        newStart();
        server->setReply(qvTEST::kGeoListPath, qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}, {"JP", "Japan"}})));
        server->setReply(kUsagePath, usageOfPlan("Unlimited", 0));
        server->setReply(kFeaturesPath, firstAccountsFeatures());
    }
    // The next account's answers, each held until the test lets them go.
    void holdTheNextAccountsAnswers() {
        for (const char* path : kAccountPaths) {
            server->setReply(path, qvTEST::held(qvTEST::accountReply(qvTEST::accountRouteData(path))));
        }
        server->setReply(kUsagePath, qvTEST::held(usageOfPlan("Free", 500)));
    }
    void restore(const AccountsContainer& saved) {
        emit app().reachability.connectionAvailable();
        ASSERT_TRUE(app().logins.isLoggedOut());
        app().onAccountsRestored(saved);
    }
    bool pageShows(const char* page) {
        return QTest::qWaitFor([&] { return app().mainMenu.isVisible() && app().currentPageName() == page; },
                               kDeadlineMs);
    }
    bool signedIn() { return QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, kDeadlineMs); }

    // The welcome page's CREATE ACCOUNT: the account-creation page, which holds nothing typed
    // before; the address and the password (twice) typed and CREATE ACCOUNT clicked.
    void createAccountFromTheWelcomePage(const char* address, const char* password) {
        ASSERT_NO_FATAL_FAILURE(openTheAccountCreationPage());
        EXPECT_EQ(ui()->register_email_edit->text().toStdString(), "") << "an address typed before";
        EXPECT_EQ(ui()->register_password1_edit->text().toStdString(), "") << "a password typed before";
        EXPECT_EQ(ui()->register_password2_edit->text().toStdString(), "") << "a password typed before";
        ASSERT_NO_FATAL_FAILURE(createAccountOnThePage(address, password));
    }
    void openTheAccountCreationPage() {
        ASSERT_TRUE(pageShows("welcomePage")) << app().currentPageName().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        qvUITest::click(ui()->registerButton);
        ASSERT_TRUE(pageShows("registerPage"));
    }
    void createAccountOnThePage(const char* address, const char* password) {
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_email_edit, address));
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_password1_edit, password));
        ASSERT_TRUE(qvUITest::typeInto(ui()->register_password2_edit, password));
        qvUITest::click(ui()->register_signup_btn);
        ASSERT_TRUE(signedIn()) << qvUITest::plain(ui()->register_status->text()) << "\n" << trace();
    }
    // The sign-in page: the address and the password typed over what it offers, SIGN IN clicked.
    void signInOnThePage(const char* address, const char* password) {
        ASSERT_TRUE(pageShows("loginPage")) << app().currentPageName().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        EXPECT_EQ(ui()->password_edit->text().toStdString(), "") << "a password typed before";
        ASSERT_TRUE(qvUITest::typeInto(ui()->email_edit, address));
        ASSERT_TRUE(qvUITest::typeInto(ui()->password_edit, password));
        qvUITest::click(ui()->login_signin_btn);
        ASSERT_TRUE(signedIn()) << qvUITest::plain(ui()->login_status->text()) << "\n" << trace();
    }

    // The first account saved with its session signs in by itself, then uses and signs out.
    void firstAccountSignsInUsedAndSignedOut() {
        AccountsContainer saved;
        saved.setLatestLoggedIn(qvUITest::savedAccount(kFirst, "stored-session", "DEV-7"));
        ASSERT_NO_FATAL_FAILURE(restore(saved));
        ASSERT_TRUE(signedIn()) << trace();
        ASSERT_NO_FATAL_FAILURE(firstAccountUsedAndSignedOut());
    }
    // The first account's own: its plan drawn, Japan chosen in the window's region menu while
    // connected (the VPN started again there), then its sign-out from the tray menu.
    void firstAccountUsedAndSignedOut() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui()->menu_planname->text() == "Unlimited"; }, kDeadlineMs)) << trace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().regions.findRegion("JP") != nullptr; }, kDeadlineMs));
        if (!app().connections.isConnected()) connectNow();
        calls.clear();
        app().mainMenu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        ASSERT_TRUE(app().mainMenu.ui->regions->isVisible());
        // The region choice stays locked from the connection's start until the connected map has
        // found its place: a click on the region button before then opens nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui()->regions->isEnabled(); }, kDeadlineMs)) << trace();
        QMenu* regionMenu = app().menu.regionMenu();
        qvUITest::clickThroughMenus(&app().mainMenu, {{[regionMenu] { return regionMenu; }, "Japan"}});
        qvUITest::click(ui()->regions);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, kDeadlineMs)) << trace();
        EXPECT_EQ(calls, Strings({"stop"}));
        emit app().vpn.disconnected();
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, kDeadlineMs));
        EXPECT_EQ(calls.back(), "start JP given");
        emit app().vpn.connected();
        calls.clear();
        ASSERT_EQ(app().accounts.accountFor(qvACC::SubscriberID(kFirst))->regionCountryCode().text(), "JP");
        ASSERT_NO_FATAL_FAILURE(clickTrayEntry({"Settings", QString("Sign out (") + kFirst + ")"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, kDeadlineMs)) << trace();
        emit app().vpn.disconnected();  // as the VPN controller reports the stop
    }

    // The region menu's checked entry.
    std::string checkedRegion() {
        app().regions.initMenu();  // as the menu does when it opens
        for (QAction* action : app().regions.regionMenu()->actions()) {
            if (action->isChecked()) return action->text().toStdString();
        }
        return "";
    }

    // What of the first account a person can meet while the next one's answers are held.
    Strings firstAccountsTraces() {
        Strings traces;
        const auto note = [&traces](bool met, const std::string& what) {
            if (met) traces.push_back(what);
        };
        Ui_qvUIMainMenu* form = ui();
        app().mainMenu.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        EXPECT_TRUE(pageShows("menuPage")) << app().currentPageName().toStdString();
        note(form->menu_planname->text() == "Unlimited", "the plan name");
        note(form->paid_menu_bar->isVisible() || qvUITest::seenOnScreen(form->paid_adtracker) > 0.5,
             "the unlimited plan's tab bar");
        note(form->ad_tracker_text_value->isVisible() && form->ad_tracker_text_value->text() == "Enabled",
             "the map's ad-tracker line");
        note(sameIcon(form->regions->icon(), ":/jp"), "the region button's flag");
        note(form->register_email_edit->text() == kFirst, "the account-creation page's address");
        note(form->register_password1_edit->text() == kFirstPassword ||
                 form->register_password2_edit->text() == kFirstPassword,
             "the account-creation page's passwords");
        note(form->password_edit->text() == kFirstPassword, "the sign-in page's password");
        // Where the unlimited plan's "Ad Tracker Blocking" tab stands, a click opens no page of it.
        const QPoint tab = form->paid_adtracker->mapToGlobal(form->paid_adtracker->rect().center());
        qvUITest::clickAt(tab);
        QTest::qWait(200);
        note(form->paid_graph_adtracker->isVisible(), "the unlimited plan's ad-tracker page, by a click");
        for (const std::string& entry : trayEntries()) {
            note(entry == "Your usage: unlimited" || entry.rfind("Ad tracker blocking", 0) == 0 ||
                     entry.rfind("Data compression", 0) == 0,
                 "the tray menu's \"" + entry + "\"");
        }
        note(checkedRegion() == "Japan", "the region menu's Japan checked");
        return traces;
    }

    // Then the next account's own, once its answers come: its plan and pages, the automatic
    // region, its first connection asking for no region, and its saved entry holding none.
    void theNextAccountsOwn() {
        server->releaseStalled();
        Ui_qvUIMainMenu* form = ui();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->menu_planname->text() == "Free"; }, kDeadlineMs)) << trace();
        // Its pages as the window holds them (the right click on the tray icon put the window away).
        QWidget* window = &app().mainMenu;
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->free_usage->isVisibleTo(window); }, kDeadlineMs));
        EXPECT_FALSE(form->paid_menu_bar->isVisibleTo(window));
        EXPECT_TRUE(sameIcon(form->regions->icon(), ":/optimized"));
        EXPECT_EQ(checkedRegion(), "Quenvar Optimized");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, kDeadlineMs)) << trace();
        EXPECT_EQ(calls.front(), "start - given") << "the next account's first connection";
        EXPECT_EQ(app().accounts.accountFor(qvACC::SubscriberID(kNext))->regionCountryCode().text(), "");
        EXPECT_EQ(app().accounts.accountFor(qvACC::SubscriberID(kFirst))->regionCountryCode().text(), "JP");
    }
};

// Four ways the next account follows the first: a sign-out and the next one's sign-in on the
// sign-in page; an account created after a sign-out where the first was created (a first-use run);
// a restart with the next account latest in the saved list; a first-use start where the first is
// saved, the next one created.
TEST_F(AccountFollowsTest, NothingOfTheFirstAccountReachesTheNext) {
    qvTEST::ScopedEnvironment firstUse{"QV_FIRSTUSE"};
    const struct {
        const char* name;
        std::function<void()> first;  // the first account signed in and used
        std::function<void()> next;   // the next account's way in (its answers held)
    } cases[] = {
        {"a sign-out, then the next account signs in",
         [&] { ASSERT_NO_FATAL_FAILURE(firstAccountSignsInUsedAndSignedOut()); },
         [&] { ASSERT_NO_FATAL_FAILURE(signInOnThePage(kNext, kNextPassword)); }},
        {"an account created after a sign-out where the first was created",
         [&] {
             firstUse.set("1");
             ASSERT_NO_FATAL_FAILURE(restore(AccountsContainer()));
             ASSERT_NO_FATAL_FAILURE(createAccountFromTheWelcomePage(kFirst, kFirstPassword));
             ASSERT_NO_FATAL_FAILURE(firstAccountUsedAndSignedOut());
         },
         [&] { ASSERT_NO_FATAL_FAILURE(createAccountFromTheWelcomePage(kNext, kNextPassword)); }},
        {"a restart with the next account latest",
         [&] { ASSERT_NO_FATAL_FAILURE(firstAccountSignsInUsedAndSignedOut()); },
         [&] {
             AccountsContainer saved;
             saved.setLatestLoggedIn(qvUITest::savedAccount(kFirst, "", "DEV-7", "JP"));
             saved.setLatestLoggedIn(qvUITest::savedAccount(kNext, "stored-session", "DEV-8"));
             newStartForTheFirst();
             holdTheNextAccountsAnswers();
             ASSERT_NO_FATAL_FAILURE(restore(saved));
             ASSERT_TRUE(signedIn()) << trace();
         }},
        {"a first-use start where the first is saved",
         [&] { ASSERT_NO_FATAL_FAILURE(firstAccountSignsInUsedAndSignedOut()); },
         [&] {
             AccountsContainer saved;
             saved.setLatestLoggedIn(qvUITest::savedAccount(kFirst, "", "DEV-7", "JP"));
             newStartForTheFirst();
             holdTheNextAccountsAnswers();
             firstUse.set("1");
             ASSERT_NO_FATAL_FAILURE(restore(saved));
             ASSERT_NO_FATAL_FAILURE(createAccountFromTheWelcomePage(kNext, kNextPassword));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstUse.unset();
        newStartForTheFirst();
        c.first();
        if (HasFatalFailure()) return;
        holdTheNextAccountsAnswers();
        calls.clear();
        c.next();
        if (HasFatalFailure()) return;
        EXPECT_EQ(app().account.subscriberID().text(), kNext);
        EXPECT_EQ(firstAccountsTraces(), Strings());
        ASSERT_NO_FATAL_FAILURE(theNextAccountsOwn());
    }
}

}  // namespace

namespace {

// The account-creation page's fields as an attempt left them: framed red, and what they hold.
std::vector<std::string> markedFields(Ui_qvUIMainMenu* form) {
    std::vector<std::string> marked;
    const struct {
        QLabel* frame;
        const char* red;
        QLineEdit* field;
    } fields[] = {{form->register_email_image, ":/email-red.png", form->register_email_edit},
                  {form->register_password1_image, ":/red-lock.png", form->register_password1_edit},
                  {form->register_password2_image, ":/red-lock.png", form->register_password2_edit}};
    for (const auto& f : fields) {
        if (qvTEST::shows(f.frame, f.red)) marked.push_back(f.field->objectName().toStdString() + " framed red");
        if (!f.field->text().isEmpty()) marked.push_back(f.field->objectName().toStdString() + " holds text");
    }
    const std::string status = qvUITest::plain(form->register_status->text());
    if (!status.empty()) marked.push_back("register_status: " + status);
    return marked;
}

// On a first-use start, an attempt on the account-creation page fails (an address without a
// domain: every field framed red); the next one creates the account. It signs out from the tray
// menu, and the welcome page's CREATE ACCOUNT brings the page up again for the next account: no
// field of it framed red, nothing typed, no message.
TEST_F(AccountFollowsTest, NoAttemptOutlivesTheAccountCreationPage) {
    qvTEST::ScopedEnvironment firstUse{"QV_FIRSTUSE"};
    firstUse.unset();
    newStartForTheFirst();
    firstUse.set("1");
    ASSERT_NO_FATAL_FAILURE(restore(AccountsContainer()));
    ASSERT_NO_FATAL_FAILURE(openTheAccountCreationPage());
    Ui_qvUIMainMenu* form = ui();
    ASSERT_TRUE(qvUITest::typeInto(form->register_email_edit, "alice@example"));
    ASSERT_TRUE(qvUITest::typeInto(form->register_password1_edit, kFirstPassword));
    ASSERT_TRUE(qvUITest::typeInto(form->register_password2_edit, kFirstPassword));
    qvUITest::click(form->register_signup_btn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->register_status->text().isEmpty(); }, kDeadlineMs));
    ASSERT_EQ(markedFields(form), Strings({"register_email_edit framed red", "register_password1_edit framed red",
                                           "register_password2_edit framed red",
                                           "register_status: Please enter a valid email."}));

    ASSERT_NO_FATAL_FAILURE(createAccountOnThePage(kFirst, kFirstPassword));
    ASSERT_NO_FATAL_FAILURE(firstAccountUsedAndSignedOut());
    ASSERT_NO_FATAL_FAILURE(openTheAccountCreationPage());
    EXPECT_EQ(markedFields(form), Strings());
}

}  // namespace
