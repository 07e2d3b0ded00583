// The main window's rewards panel against the HTTPS stand-in: the fetch and what it keeps, the
// list drawn from it (pictures, colours, flags, page texts, the add-device buttons), the click
// on a reward (including a row the list no longer has) and the two social rewards reported.
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <string>

#include "qvTESTLogCapture.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIRewardsPanel.h"
#include "qvUIShownPart.h"

namespace {

using qvUITest::MainMenuWebTest;

// One reward in a reply: its code and whether it is already completed.
struct RewardSpec {
    const char* code;
    bool completed;
};

// A rewards reply: menu title "Menu <code>", reward title "Title <code>", description "About <code>".
qvTEST::HttpReply rewardsReply(std::initializer_list<RewardSpec> rewards) {
    // The entries are joined by commas, with none before the first. The code is spliced in
    // unescaped, so it must be plain JSON text. An empty list yields a reply whose rewards array
    // is empty.
    std::string list;
    for (const RewardSpec& r : rewards) {
        if (!list.empty()) list += ",";
        const std::string code = r.code;
        list += R"({"code": ")" + code + R"(", "menu_title": "Menu )" + code + R"(", "menu_subtitle": "",)" +
                R"( "reward_title": "Title )" + code + R"(", "reward_description": "About )" + code + R"(",)" +
                R"( "icon": "", "renewable": false, "reusable": false, "completed": )" +
                (r.completed ? "true" : "false") + "}";
    }
    return qvTEST::accountReply(R"({"rewards": [)" + list + "]}");
}

// A resource loaded as an image, for pixel comparison with an item's icon.
QImage picture(const char* resource) { return QPixmap(QLatin1String(resource)).toImage(); }

class RewardsPanelTest : public MainMenuWebTest {
protected:
    // Serves the rewards, fetches them through the window and waits until they are kept.
    void fetch(std::initializer_list<RewardSpec> rewards) {
        server->setReply("/v3/subscriber_rewards", rewardsReply(rewards));
        // The count taken before means the wait needs a new request, not an earlier one. The size
        // check means the reply was also kept, not just sent.
        const size_t before = requestsTo("/v3/subscriber_rewards").size();
        menu->updateRewards();
        ASSERT_TRUE(qvTEST::settle([&] {
            return requestsTo("/v3/subscriber_rewards").size() > before && menu->session().state().rewards.rewards().size() == rewards.size();
        }));
    }
    // The drawn rows carry their reward code as the status tip. Returns null when no row has the
    // code.
    QListWidgetItem* itemOf(const char* code) const {
        for (int row = 0; row < ui->free_reward_list->count(); ++row) {
            if (ui->free_reward_list->item(row)->statusTip() == code) return ui->free_reward_list->item(row);
        }
        return nullptr;
    }
    // Emits itemClicked as the list does on a click, with no mouse position or geometry involved.
    void click(QListWidgetItem* item) { emit ui->free_reward_list->itemClicked(item); }
};

TEST_F(RewardsPanelTest, FetchKeepsRewardsAndReferralLinkAndSendsTheSession) {
    fetch({{"add_device", false}});
    ASSERT_TRUE(qvTEST::settle([&] { return !menu->session().state().referralLink.empty(); }));
    EXPECT_EQ(menu->session().state().referralLink, "https://accounts.quenvar.invalid/r/77");
    EXPECT_EQ(menu->session().state().referralEmailTemplate, "Join me");
    const auto referral = requestsTo("/v2/subscriber_referral_link");
    ASSERT_EQ(referral.size(), 1u);
    // 40 characters: the device_id field is sent as the digest, never as the raw id.
    EXPECT_EQ(field(referral[0], "device_id").size(), 40u) << "the device id's digest, never the id";
    EXPECT_NE(referral[0].header("Cookie").find("api_session=window-token"), std::string::npos);
    // The list is drawn on arrival, without an explicit drawRewards call.
    EXPECT_EQ(ui->free_reward_list->count(), 1) << "the answer is drawn when it arrives";
}

TEST_F(RewardsPanelTest, SessionErrorAndAReplyWithoutRewardsKeepTheRewards) {
    fetch({{"add_device", false}, {"use_for_5_days", false}});
    QSignalSpy invalid(menu.get(), &qvUI::MainMenu::invalidAPISession);
    server->setReply("/v3/subscriber_rewards", sessionErrorReply());
    menu->updateRewards();
    // A session error emits invalidAPISession with the server's message; the test waits up to 10
    // s.
    ASSERT_TRUE(invalid.wait(10000));
    EXPECT_EQ(invalid.at(0).at(0).toString(), "Session expired");
    QApplication::processEvents();
    EXPECT_EQ(menu->session().state().rewards.rewards().size(), 2u);

    // A reply without rewards cannot be read as a list: the rewards held stay.
    server->setReply("/v3/subscriber_rewards", rewardsReply({}));
    const size_t before = requestsTo("/v3/subscriber_rewards").size();
    menu->updateRewards();
    ASSERT_TRUE(qvTEST::settle([&] {
        // The intro status being shown means the empty reply has been handled.
        return requestsTo("/v3/subscriber_rewards").size() > before && !ui->free_reward_intro_status->isHidden();
    }));
    menu->rewardsPanel().drawRewards();
    EXPECT_EQ(menu->session().state().rewards.rewards().size(), 2u);
    EXPECT_EQ(ui->free_reward_list->count(), 2);

    // At a sign-out the rewards are forgotten: an empty list drawn, the address unconfirmed.
    session.end();
    menu->rewardsPanel().drawRewards();
    EXPECT_EQ(ui->free_reward_list->count(), 0);
    EXPECT_TRUE(ui->free_reward_intro_status->isHidden());
    // After a sign-out the address counts as unconfirmed again: the resend button shows and the
    // address label hides.
    EXPECT_FALSE(ui->free_reward_add_device_v3_resend->isHidden());
    EXPECT_TRUE(ui->free_reward_add_device_v3_email->isHidden());
}

TEST_F(RewardsPanelTest, DrawShowsEachRewardByPictureColourAndFlags) {
    // Set before the fetch, so the test can tell whether drawing overwrites this text.
    ui->free_reward_use_title->setText("kept");
    fetch({{"add_device", false},
           {"use_for_5_days", true},
           {"abc", false},
           {"abcd", false},
           {"abcde", true},
           {"love_quenvar", false},
           {"confirmed_subscriber", true}});
    menu->rewardsPanel().drawRewards();
    // The cases fix which picture each code gets: blue for an open reward, grey for a completed
    // one. Codes without a picture of their own get one of the generic pictures. Completed rows
    // are drawn in lighter grey text and have no item flags, so they cannot be selected or
    // clicked.
    const struct {
        const char* code;
        const char* picture;
        bool completed;
    } cases[] = {
        {"add_device", ":/add_device_blue", false},
        {"use_for_5_days", ":/use_for_5_days_grey", true},
        {"abc", ":/generic_reward1_blue", false},
        {"abcd", ":/generic_reward2_blue", false},
        {"abcde", ":/generic_reward1_grey", true},
        {"confirmed_subscriber", ":/confirmed_subscriber_grey", true},
    };
    ASSERT_EQ(ui->free_reward_list->count(), 7);
    EXPECT_EQ(ui->free_reward_list->item(2)->text(), "Menu abc") << "rows in reply order";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QListWidgetItem* item = itemOf(c.code);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QString("Menu ") + c.code);
        EXPECT_EQ(item->icon().pixmap(28, 28).toImage(), picture(c.picture));
        EXPECT_EQ(item->icon().pixmap(28, 28, QIcon::Disabled).toImage(), picture(c.picture))
            << "not greyed a second time when disabled";
        EXPECT_EQ(item->foreground().color(), c.completed ? QColor(193, 193, 193) : QColor(119, 119, 119));
        EXPECT_EQ(item->flags(), c.completed ? Qt::ItemFlags(Qt::NoItemFlags) : Qt::ItemFlags(Qt::ItemIsEnabled));
    }
    EXPECT_EQ(ui->free_reward_add_device_v3_title->text(), "Title add_device");
    EXPECT_EQ(ui->free_reward_add_device_v3_description->text(), "About add_device");
    EXPECT_EQ(ui->free_reward_use_title->text(), "kept") << "a finished reward's page keeps its texts";
    // A completed confirmed_subscriber reward means a confirmed address: resend hides and the
    // address label shows.
    EXPECT_TRUE(ui->free_reward_add_device_v3_resend->isHidden()) << "the address is confirmed";
    EXPECT_FALSE(ui->free_reward_add_device_v3_email->isHidden());
    EXPECT_FALSE(ui->free_reward_love_facebook->isHidden());
    EXPECT_TRUE(ui->free_reward_add_device_v3_scrollArea->widgetResizable());

    // A second fetch with confirmed_subscriber not completed checks both that the list is rebuilt
    // and that the resend button comes back.
    fetch({{"confirmed_subscriber", false}});
    menu->rewardsPanel().drawRewards();
    EXPECT_EQ(ui->free_reward_list->count(), 1) << "the list is rebuilt, not appended to";
    EXPECT_FALSE(ui->free_reward_add_device_v3_resend->isHidden()) << "not confirmed yet";
    EXPECT_TRUE(ui->free_reward_add_device_v3_email->isHidden());
}

TEST_F(RewardsPanelTest, ClickOpensTheRewardsPage) {
    // Set so the addresses opened for the follow and like rewards are known in advance.
    qputenv("QV_TWITTER_HOST", "twitter.test.invalid");
    qputenv("QV_FACEBOOK_WEB_HOST", "facebook.test.invalid");
    qputenv("QV_FACEBOOK_PAGE", "quenvar-page");
    fetch({{"referring_subscriber", false},
           {"add_device", false},
           {"use_for_5_days", false},
           {"confirmed_subscriber", false},
           {"different_region", false},
           {"twitter_follow", false},
           {"facebook_like", false},
           {"abc", false},
           {"love_quenvar", false},
           {"done_one", true}});
    menu->rewardsPanel().drawRewards();
    const struct {
        const char* code;
        const char* page;          // the reward page shown after the click
        const char* opened;        // the address opened, or null
        const char* reported;      // the code reported as done, or null
    } cases[] = {
        {"referring_subscriber", "free_reward_love", nullptr, nullptr},
        {"add_device", "free_reward_add_device_v3", nullptr, nullptr},
        {"use_for_5_days", "free_reward_use", nullptr, nullptr},
        {"confirmed_subscriber", "free_reward_email", nullptr, nullptr},
        {"different_region", "free_reward_region", nullptr, nullptr},
        {"twitter_follow", "free_reward_intro_page", "https://twitter.test.invalid/intent/follow?screen_name=QuenvarInc",
         "twitter_follow"},
        {"facebook_like", "free_reward_intro_page", "https://facebook.test.invalid/quenvar-page", "facebook_like"},
        {"abc", "free_reward_generic", nullptr, nullptr},
        {"love_quenvar", "free_reward_generic", nullptr, nullptr},
        {"done_one", "free_reward_intro_page", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case resets the page, the generic title, the opened list and the server's requests,
        // so every check sees only this click.
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_intro_page);
        ui->free_reward_generic_title->clear();
        qvTEST::clearOpenedUrls();
        server->clearRequests();
        click(itemOf(c.code));
        EXPECT_EQ(rewardPage(), c.page);
        // A reward without a page of its own shows the generic page, filled with that reward's
        // title and description.
        if (c.page == std::string("free_reward_generic")) {
            EXPECT_EQ(ui->free_reward_generic_title->text(), QString("Title ") + c.code);
            EXPECT_EQ(ui->free_reward_generic_description->text(), QString("About ") + c.code);
        }
        const QList<QUrl> opened = qvTEST::openedUrls();
        EXPECT_EQ(opened.size(), c.opened != nullptr ? 1 : 0);
        if (c.opened != nullptr && !opened.isEmpty()) {
            EXPECT_EQ(opened[0].toString(), c.opened);
        }
        // The report runs on the pool; the click does not wait for it.
        const size_t expected = c.reported != nullptr ? 1u : 0u;
        // The count must match exactly: the follow and like rewards report themselves as done, and
        // no other reward does.
        ASSERT_TRUE(qvTEST::settle([&] { return requestsTo("/v2/subscriber_reward_completed").size() == expected; }));
        const auto reports = requestsTo("/v2/subscriber_reward_completed");
        if (c.reported != nullptr) {
            EXPECT_EQ(field(reports[0], "code"), c.reported);
        }
    }
    // The add-device page's description shows the account's address in bold.
    EXPECT_NE(ui->free_reward_add_device_v3_description->text().indexOf("<b>me@example.com</b>"), -1);
    qunsetenv("QV_TWITTER_HOST");
    qunsetenv("QV_FACEBOOK_WEB_HOST");
    qunsetenv("QV_FACEBOOK_PAGE");
}

TEST_F(RewardsPanelTest, ClickOnARowTheListNoLongerHasDoesNothing) {
    // Three rows are drawn, then a new fetch keeps one reward without redrawing the list.
    fetch({{"add_device", false}, {"abc", false}, {"abcd", false}});
    menu->rewardsPanel().drawRewards();
    fetch({{"add_device", false}});  // the list shrank; the widget still shows three rows
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_intro_page);
    // Row 2 has no matching reward any more, so the click changes nothing. Row 0 still matches and
    // opens its page.
    click(ui->free_reward_list->item(2));
    EXPECT_EQ(rewardPage(), "free_reward_intro_page");
    click(ui->free_reward_list->item(0));
    EXPECT_EQ(rewardPage(), "free_reward_add_device_v3");
}

// Each reward page, opened as a person opens it, shows every one of its buttons whole at the
// window's size, without scrolling: also with a server's description longer than the page.
TEST_F(RewardsPanelTest, EveryRewardPageShowsItsButtonsWhole) {
    // A description longer than any page can show, so each page must still fit its buttons.
    const std::string longText =
        "Confirm the address we have for you and get 250 MB of free data every month, for as long as you use Quenvar. "
        "It takes a minute: open the mail we sent you and click its link, and we do the rest for you.";
    std::string list;
    for (const char* code : {"referring_subscriber", "add_device", "confirmed_subscriber", "use_for_5_days",
                             "different_region", "love_quenvar"}) {
        if (!list.empty()) list += ",";
        list += std::string(R"({"code": ")") + code + R"(", "menu_title": "Menu", "reward_title": "Title",)" +
                R"( "reward_description": ")" + longText + R"(", "completed": false})";
    }
    server->setReply("/v3/subscriber_rewards", qvTEST::accountReply(R"({"rewards": [)" + list + "]}"));
    menu->updateRewards();
    ASSERT_TRUE(qvTEST::settle([&] { return menu->session().state().rewards.rewards().size() == 6; }));
    // Shows the tab bar, which takes space above the pages, so the check uses the height a person
    // gets.
    menu->bandwidthWarning(true);  // the tab bar above the pages, as a person sees them
    menu->rewardsPanel().drawRewards();
    // Returns a closure that clicks the row of the given code, for use in the table below.
    auto row = [this](const char* code) { return [this, code] { click(itemOf(code)); }; };
    const struct {
        const char* page;
        std::function<void()> open;
    } cases[] = {
        {"free_reward_love", row("referring_subscriber")},
        {"free_reward_add_device_v3", row("add_device")},  // not confirmed: resend, SMS, update
        {"free_reward_email", row("confirmed_subscriber")},
        {"free_reward_send_sms", [this] { ui->free_reward_add_device_v3_sms->click(); }},
        {"free_reward_update_email", [this] { ui->free_reward_add_device_v3_update->click(); }},
        {"free_reward_update_email_confirm",
         [this] {
             ui->free_reward_add_device_v3_update->click();
             ui->free_reward_update_email_address->setText("me@example.org");
             ui->free_reward_update_email_ok->click();
         }},
        {"free_reward_share_facebook",
         [this] {
             click(itemOf("referring_subscriber"));
             ui->free_reward_love_facebook->click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Each case starts from the list and opens the add-device page first, because the SMS and
        // update buttons live on that page.
        ui->free_rewards->click();  // the Rewards tab: the list
        click(itemOf("add_device"));
        c.open();
        ASSERT_EQ(rewardPage(), c.page);
        // Lets the layout run, so the geometry checked is the geometry as shown.
        QApplication::processEvents();  // laid out as shown
        QWidget* page = ui->free_reward_stackedWidget->currentWidget();
        int buttons = 0;
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(menu.get()) || button->text().isEmpty()) continue;  // the back arrow has none
            ++buttons;
            // A button's shown part must equal its whole rectangle, so that no part of it is
            // clipped. rectText makes a failure print readable rectangles.
            EXPECT_EQ(qvUITest::rectText(qvUITest::shownPart(button)), qvUITest::rectText(qvUITest::wholePart(button)))
                << button->objectName().toStdString();
        }
        // Every page must have at least one checked button, so an empty page cannot pass.
        EXPECT_GT(buttons, 0);
    }
}

TEST_F(RewardsPanelTest, BackButtonsReturnToTheList) {
    const struct {
        QPushButton* back;
        QWidget* page;
    } cases[] = {
        {ui->free_reward_email_return, ui->free_reward_email},
        {ui->free_reward_add_device_v3_return, ui->free_reward_add_device_v3},
        {ui->free_reward_love_return, ui->free_reward_love},
        {ui->free_reward_generic_return, ui->free_reward_generic},
        {ui->free_reward_region_return, ui->free_reward_region},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back->objectName().toStdString());
        ui->free_reward_stackedWidget->setCurrentWidget(c.page);
        c.back->click();
        // Every back button leads to the intro page, and the free plan's stack stays on the
        // rewards page.
        EXPECT_EQ(rewardPage(), "free_reward_intro_page");
        EXPECT_EQ(freePage(), "free_reward_page");
    }
}

}  // namespace
