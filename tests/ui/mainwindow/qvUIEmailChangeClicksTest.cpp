// The change of the subscriber's e-mail address and the add-device flows' failures, clicked with
// xdotool under Xvfb as a person clicks, against the HTTPS stand-in of the web API: Submit says
// "Sending..." from the click and sends nothing more meanwhile; the server's refusal ("This email
// is in use ...", code 601) and a network error are said on the confirm page with the button
// back; a change the server made returns to the add-device page, whose update button says so and
// whose text shows the new address. A failure that arrives while the user is away from the page
// of its button (the SMS, the address change) or from the page of its status line (the links by
// e-mail) is in view on the page the user comes back through. While a button is busy, Space
// keeps the user on its page; a user who went back to the address change's address page while it
// ran is taken to where its answer is said.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <functional>
#include <string>

#include "qvUIRewardsClicksTestSupport.h"
#include "qvUIShownPart.h"

namespace {

using qvUITest::kClicksDeadlineMs;
using qvUITest::ReleaseCounter;

const char kInUse[] = "This email is in use by another account. Please try again.";

class EmailChangeClicksTest : public qvUITest::RewardsClicksTest {
protected:
    // From the add-device page (or, with the address unconfirmed, from the e-mail page): Update,
    // the address typed, OK: the confirm page.
    void openConfirmPage(const QString& address, bool fromEmailPage = false) {
        openAddDevice({{"add_device", false}, {"confirmed_subscriber", false}});
        if (fromEmailPage) {
            qvUITest::click(ui->free_rewards);
            ASSERT_TRUE(waitForPage("free_reward_intro_page"));
            clickRow("confirmed_subscriber");
            ASSERT_TRUE(waitForPage("free_reward_email"));
            qvUITest::click(ui->free_reward_email_update_email);
        } else {
            qvUITest::click(ui->free_reward_add_device_v3_update);
        }
        ASSERT_TRUE(waitForPage("free_reward_update_email"));
        ui->free_reward_update_email_address->setFocus();
        QTest::keyClicks(ui->free_reward_update_email_address, address);
        ASSERT_TRUE(ui->free_reward_update_email_ok->isEnabled());
        qvUITest::click(ui->free_reward_update_email_ok);
        ASSERT_TRUE(waitForPage("free_reward_update_email_confirm"));
    }
    bool waitForPage(const char* page) {
        return QTest::qWaitFor([&] { return rewardPage() == page && ui->free_reward_page->isVisible(); },
                               kClicksDeadlineMs);
    }
    // Home, as a person leaves the rewards panel.
    void leaveForHome() {
        qvUITest::click(ui->free_home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui->free_map_page->isVisible(); }, kClicksDeadlineMs));
    }
    // The whole status line, with a message, in view.
    static bool inView(const QLabel* status) {
        return status->isVisible() && !status->text().isEmpty() &&
               qvUITest::shownPart(status) == qvUITest::wholePart(status);
    }
    static std::string text(const QLabel* status) { return status->text().toStdString(); }
};

// Submit with each way its request can end: busy from the click (the request held), one request
// for three clicks, then the page says what became of it.
TEST_F(EmailChangeClicksTest, SubmitIsBusyUntilTheAnswerAndSaysWhatBecameOfIt) {
    enum class Outcome { InUse, NetworkError, Changed };
    const struct {
        const char* name;
        Outcome outcome;
        const char* address;
        const char* says;  // the confirm page's message after a failure
    } cases[] = {
        {"in use", Outcome::InUse, "taken@example.com", kInUse},
        {"network error", Outcome::NetworkError, "other@example.com", "Network Error: (NET"},
        {"changed", Outcome::Changed, "new@example.com", ""},
    };
    const char* path = "/v2/update_subscriber";
    QPushButton* submit = ui->free_reward_update_email_confirm_submit;
    QLabel* status = ui->free_reward_update_email_confirm_status;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->buttonResetTimer.stop();
        menu->timerDone();  // every button back to normal
        server->clearRequests();
        qvTEST::HttpReply reply = qvTEST::held(qvTEST::accountReply(qvTEST::accountRouteData(path)));
        if (c.outcome == Outcome::InUse) reply = qvTEST::held(qvTEST::emailInUseReply());
        if (c.outcome == Outcome::NetworkError) reply.action = qvTEST::HttpReply::Action::Stall;
        server->setReply(path, reply);
        const std::string before = account.subscriberID().text();
        openConfirmPage(c.address);
        EXPECT_TRUE(status->text().isEmpty());

        qvUITest::click(submit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(path).empty(); }, kClicksDeadlineMs));
        EXPECT_TRUE(says(submit, "Sending...", false)) << submit->text().toStdString();
        EXPECT_FALSE(ui->free_reward_update_email_address->isEnabled()) << "the address sent stays the one typed";
        ReleaseCounter releases(submit);
        for (int more = 0; more < 2; ++more) qvUITest::click(submit);
        EXPECT_TRUE(QTest::qWaitFor([&] { return releases.count == 2; }, kClicksDeadlineMs)) << "the clicks arrived";
        EXPECT_TRUE(says(submit, "Sending...", false)) << "busy after more clicks";
        server->releaseStalled();

        if (c.outcome == Outcome::Changed) {
            ASSERT_TRUE(waitForPage("free_reward_add_device_v3"));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return says(ui->free_reward_add_device_v3_update, "Email address updated!", false); },
                kClicksDeadlineMs));
            EXPECT_EQ(account.subscriberID().text(), c.address);
            EXPECT_NE(ui->free_reward_add_device_v3_description->text().indexOf("<b>new@example.com</b>"), -1);
            EXPECT_TRUE(menu->buttonResetTimer.isActive()) << "said until the buttons' reset";
            EXPECT_TRUE(says(submit, "Submit", true)) << "the confirm page is itself again";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return says(submit, "Submit", true); }, kClicksDeadlineMs));
            EXPECT_EQ(rewardPage(), "free_reward_update_email_confirm");
            EXPECT_TRUE(status->text().contains(c.says)) << text(status);
            EXPECT_TRUE(inView(status)) << qvUITest::rectText(qvUITest::shownPart(status));
            EXPECT_EQ(account.subscriberID().text(), before);
            EXPECT_FALSE(menu->buttonResetTimer.isActive());
        }
        EXPECT_TRUE(ui->free_reward_update_email_address->isEnabled());
        EXPECT_EQ(requestsTo(path).size(), 1u) << "three clicks, one request";
    }
    menu->buttonResetTimer.stop();
    menu->timerDone();
    QPushButton* update = ui->free_reward_add_device_v3_update;
    EXPECT_TRUE(QTest::qWaitFor([&] { return says(update, "Update email address", true); }, kClicksDeadlineMs));
}

// A refusal that arrives while the user is away from where its request was made: the page the
// user comes back through says what failed and why, in view as it shows.
TEST_F(EmailChangeClicksTest, AFailureWhileTheUserIsAwayIsInViewOnTheirWayBack) {
    QLabel* addDevice = ui->free_reward_add_device_v3_status;
    const auto backToAddDevice = [this] {
        qvUITest::click(ui->free_rewards);
        ASSERT_TRUE(waitForPage("free_reward_intro_page"));
        clickRow("add_device");
        ASSERT_TRUE(waitForPage("free_reward_add_device_v3"));
    };
    const auto startSms = [this] {
        openAddDevice({{"add_device", false}});
        qvUITest::click(ui->free_reward_add_device_v3_sms);
        ASSERT_TRUE(waitForPage("free_reward_send_sms"));
        QTest::keyClicks(ui->free_reward_send_sms_phone, "+49 170 1234567");
        qvUITest::click(ui->free_reward_send_sms_send);
    };
    const auto smsAnswered = [this] { return ui->free_reward_send_sms_phone->isEnabled(); };
    const auto changeAnswered = [this] { return ui->free_reward_update_email_confirm_submit->isEnabled(); };
    const struct {
        const char* name;
        const char* path;
        qvTEST::HttpReply refusal;
        std::function<void()> start;     // the request sent, its page showing
        std::function<void()> leave;     // away from it while the request runs, the next page showing
        std::function<bool()> answered;  // the refusal has come back
        std::function<void()> comeBack;  // as a person comes back
        QLabel* status;                  // where it is said then
        const char* what;                // what failed, when said away from the button's page
        const char* why;
    } cases[] = {
        {"SMS, back to add-device", "/v2/send_sms", qvTEST::accountReply("{}", qvTEST::AccountFault::APIError),
         startSms,
         [this] {
             qvUITest::click(ui->free_reward_send_sms_return);
             ASSERT_TRUE(waitForPage("free_reward_add_device_v3"));
         },
         smsAnswered, [] {}, addDevice,
         "The download links were not sent by SMS.", "API error: (RES1003)"},
        {"SMS, Home, then Rewards", "/v2/send_sms", qvTEST::accountReply("{}", qvTEST::AccountFault::APIError),
         startSms, [this] { leaveForHome(); }, smsAnswered, backToAddDevice, addDevice,
         "The download links were not sent by SMS.", "API error: (RES1003)"},
        {"links by e-mail, Home, then Rewards", "/v2/request_download_link_email",
         qvTEST::accountReply("{}", qvTEST::AccountFault::APIError),
         [this] {
             openAddDevice({{"add_device", false}, {"confirmed_subscriber", true}});
             qvUITest::click(ui->free_reward_add_device_v3_email);
         },
         [this] { leaveForHome(); }, [this] { return ui->free_reward_add_device_v3_email->isEnabled(); },
         backToAddDevice, addDevice, "", "API error: (RES1003)"},
        {"links by e-mail, to the SMS page and back", "/v2/request_download_link_email",
         qvTEST::accountReply("{}", qvTEST::AccountFault::APIError),
         [this] {
             openAddDevice({{"add_device", false}, {"confirmed_subscriber", true}});
             qvUITest::click(ui->free_reward_add_device_v3_email);
         },
         [this] {
             qvUITest::click(ui->free_reward_add_device_v3_sms);
             ASSERT_TRUE(waitForPage("free_reward_send_sms"));
         },
         [this] { return ui->free_reward_add_device_v3_email->isEnabled(); },
         [this] { qvUITest::click(ui->free_reward_send_sms_return); }, addDevice, "", "API error: (RES1003)"},
        {"address change, Home, then Rewards", "/v2/update_subscriber", qvTEST::emailInUseReply(),
         [this] {
             openConfirmPage("taken@example.com");
             qvUITest::click(ui->free_reward_update_email_confirm_submit);
         },
         [this] { leaveForHome(); }, changeAnswered, backToAddDevice, addDevice,
         "Your email address was not changed.", kInUse},
        {"address change begun on the e-mail page, back there", "/v2/update_subscriber", qvTEST::emailInUseReply(),
         [this] {
             openConfirmPage("taken@example.com", true);
             qvUITest::click(ui->free_reward_update_email_confirm_submit);
         },
         [this] { leaveForHome(); }, changeAnswered,
         [this] {
             qvUITest::click(ui->free_rewards);
             ASSERT_TRUE(waitForPage("free_reward_intro_page"));
             clickRow("confirmed_subscriber");
             ASSERT_TRUE(waitForPage("free_reward_email"));
         },
         ui->free_reward_email_status, "Your email address was not changed.", kInUse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->buttonResetTimer.stop();
        menu->timerDone();
        server->clearRequests();
        server->setReply(c.path, qvTEST::held(c.refusal));
        c.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(c.path).size() == 1; }, kClicksDeadlineMs));
        c.leave();
        server->releaseStalled();
        ASSERT_TRUE(QTest::qWaitFor(c.answered, kClicksDeadlineMs));
        c.comeBack();
        EXPECT_TRUE(QTest::qWaitFor([&] { return inView(c.status); }, kClicksDeadlineMs))
            << qvUITest::rectText(qvUITest::shownPart(c.status)) << " of "
            << qvUITest::rectText(qvUITest::wholePart(c.status));
        EXPECT_TRUE(c.status->text().contains(c.what)) << text(c.status);
        EXPECT_TRUE(c.status->text().contains(c.why)) << text(c.status);
    }
}

}  // namespace

// Counts the key releases of one key that reach the program, whichever widget has the focus.
struct KeyReleases : QObject {
    explicit KeyReleases(int key) : key(key) { qApp->installEventFilter(this); }
    ~KeyReleases() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Each key once, as the X server's window gets it (Qt then hands it to the focus widget
        // and on to the parents of a widget that ignores it).
        if (e->type() == QEvent::KeyRelease && watched->isWindowType()) count += static_cast<QKeyEvent*>(e)->key() == key;
        return false;
    }
    const int key;
    int count = 0;
};

// A button busy with its request ("Sending..."), pressed as a person presses it: a click, or Return
// in the SMS page's field. Space then (a key that clicks the button that has the focus) keeps the
// user on the page, the button busy, and the one request.
TEST_F(EmailChangeClicksTest, WhileAButtonIsBusyTheKeyboardStaysOnItsPage) {
    const struct {
        const char* name;
        const char* path;
        std::function<void()> press;  // the request sent from its page
        const char* page;
        QPushButton* busy;
    } cases[] = {
        {"the address change's Submit", "/v2/update_subscriber",
         [this] {
             openConfirmPage("new@example.com");
             qvUITest::click(ui->free_reward_update_email_confirm_submit);
         },
         "free_reward_update_email_confirm", ui->free_reward_update_email_confirm_submit},
        {"Return in the SMS page's field", "/v2/send_sms",
         [this] {
             openAddDevice({{"add_device", false}});
             qvUITest::click(ui->free_reward_add_device_v3_sms);
             ASSERT_TRUE(waitForPage("free_reward_send_sms"));
             qvUITest::click(ui->free_reward_send_sms_phone);
             ASSERT_TRUE(QTest::qWaitFor([&] { return ui->free_reward_send_sms_phone->hasFocus(); }, kClicksDeadlineMs));
             QTest::keyClicks(ui->free_reward_send_sms_phone, "+49 170 1234567");
             QProcess::execute("xdotool", {"key", "Return"});
         },
         "free_reward_send_sms", ui->free_reward_send_sms_send},
        {"the links by e-mail", "/v2/request_download_link_email",
         [this] {
             openAddDevice({{"add_device", false}, {"confirmed_subscriber", true}});
             qvUITest::click(ui->free_reward_add_device_v3_email);
         },
         "free_reward_add_device_v3", ui->free_reward_add_device_v3_email},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->buttonResetTimer.stop();
        menu->timerDone();
        server->clearRequests();
        server->setReply(c.path, qvTEST::held(qvTEST::accountReply(qvTEST::accountRouteData(c.path))));
        c.press();
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(c.path).size() == 1; }, kClicksDeadlineMs));
        ASSERT_TRUE(says(c.busy, "Sending...", false));

        KeyReleases spaces(Qt::Key_Space);
        QProcess::execute("xdotool", {"key", "space"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return spaces.count == 1; }, kClicksDeadlineMs)) << "the key arrived";
        EXPECT_EQ(rewardPage(), c.page);
        EXPECT_TRUE(ui->free_reward_page->isVisible()) << "still on the rewards panel";
        EXPECT_TRUE(says(c.busy, "Sending...", false));
        EXPECT_EQ(requestsTo(c.path).size(), 1u);
        server->releaseStalled();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !says(c.busy, "Sending...", false); }, kClicksDeadlineMs));
    }
    menu->buttonResetTimer.stop();
    menu->timerDone();
}

namespace {

// The address change runs ("Sending...", the server holding its answer) and the user goes back
// from its confirm page as people do: Tab to the back arrow and Space, a click on the back arrow,
// or away through the tab bar and back to Update. Its address page shows the address being sent,
// locked. The server's answer then takes the user to where it is said: a change made, the
// add-device page saying "Email address updated!" with the new address (never the address page
// with it under an OK that would send it again); a refusal, the confirm page saying why.
TEST_F(EmailChangeClicksTest, AUserBackOnTheAddressPageMeetsTheAnswerOfTheChange) {
    const char* path = "/v2/update_subscriber";
    QPushButton* submit = ui->free_reward_update_email_confirm_submit;
    QLabel* status = ui->free_reward_update_email_confirm_status;
    const struct {
        const char* name;
        std::function<void()> goBack;
        bool changed;  // the server makes the change, or refuses it
    } cases[] = {
        {"Tab to the back arrow, Space",
         [this] {
             KeyReleases keys(Qt::Key_Space);
             qvUITest::pressKey("Tab");
             qvUITest::pressKey("space");
             ASSERT_TRUE(QTest::qWaitFor([&] { return keys.count == 1; }, kClicksDeadlineMs)) << "the keys arrived";
         },
         true},
        {"a click on the back arrow", [this] { qvUITest::click(ui->free_reward_update_confirm_return); }, false},
        {"Home, then Rewards, the add-device row and Update",
         [this] {
             leaveForHome();
             qvUITest::click(ui->free_rewards);
             ASSERT_TRUE(waitForPage("free_reward_intro_page"));
             clickRow("add_device");
             ASSERT_TRUE(waitForPage("free_reward_add_device_v3"));
             qvUITest::click(ui->free_reward_add_device_v3_update);
         },
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->buttonResetTimer.stop();
        menu->timerDone();
        server->clearRequests();
        server->setReply(path, qvTEST::held(c.changed ? qvTEST::accountReply(qvTEST::accountRouteData(path))
                                                      : qvTEST::emailInUseReply()));
        const std::string before = account.subscriberID().text();
        const std::string address = "changed" + std::to_string(++n) + "@example.com";
        openConfirmPage(QString::fromStdString(address));
        qvUITest::click(submit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(path).size() == 1; }, kClicksDeadlineMs));
        ASSERT_TRUE(says(submit, "Sending...", false));

        c.goBack();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForPage("free_reward_update_email")) << "on " << rewardPage().toStdString();
        EXPECT_EQ(ui->free_reward_update_email_address->text().toStdString(), address);
        EXPECT_FALSE(ui->free_reward_update_email_address->isEnabled()) << "the address being sent";

        server->releaseStalled();
        if (c.changed) {
            ASSERT_TRUE(waitForPage("free_reward_add_device_v3")) << "on " << rewardPage().toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return says(ui->free_reward_add_device_v3_update, "Email address updated!", false); },
                kClicksDeadlineMs));
            EXPECT_NE(ui->free_reward_add_device_v3_description->text().indexOf(
                          QString::fromStdString("<b>" + address + "</b>")),
                      -1);
            EXPECT_EQ(account.subscriberID().text(), address);
        } else {
            ASSERT_TRUE(waitForPage("free_reward_update_email_confirm")) << "on " << rewardPage().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return inView(status) && says(submit, "Submit", true); },
                                        kClicksDeadlineMs));
            EXPECT_TRUE(status->text().contains(kInUse)) << text(status);
            EXPECT_EQ(account.subscriberID().text(), before);
        }
        EXPECT_EQ(requestsTo(path).size(), 1u);
    }
    menu->buttonResetTimer.stop();
    menu->timerDone();
}

}  // namespace
