// The rewards panel and its add-device pages clicked with xdotool under Xvfb, as a person clicks,
// against the HTTPS stand-in of the web API: the two download-link buttons, each answered with an
// API error, a network error (the request held first) and success, say "Sending..." from the
// click, send nothing more meanwhile, and then give the button back with the page saying why, or
// say "sent"; the Rewards tab shows the answer of its own visit, also the visit after the server
// marked the address confirmed; two visits of a tab whose requests are answered out of order
// (the rewards, the usage and the ad-tracker graphs) show the second visit's answer; and the
// add-device page's first showing lays its whole description out within scrolling's reach, and a
// refused resend's message in view. The address change: qvUIEmailChangeClicksTest.cpp.
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include "qvTESTScopedEnvironment.h"
#include "qvUIRewardsClicksTestSupport.h"
#include "qvUIShownPart.h"

namespace {

using qvUITest::kClicksDeadlineMs;
using qvUITest::ReleaseCounter;
using qvUITest::RewardsClicksTest;

const int kDeadlineMs = kClicksDeadlineMs;

// Each download-link button, as a person uses it, with each way its request can end.
TEST_F(RewardsClicksTest, DownloadLinkButtonsSayWhatBecameOfTheirRequest) {
    enum class Outcome { APIError, NetworkError, Success };
    struct Way {
        const char* name;
        const char* path;
        std::function<QPushButton*()> open;  // shows the page; the button that sends
        std::function<bool()> failed;        // the button back and the page saying why
        std::function<bool()> sent;          // the page after success, saying so
        QLabel* status;
    };
    const Way email{
        "e-mail", "/v2/request_download_link_email",
        [this] {
            // A confirmed address: the add-device page offers the e-mail button.
            openAddDevice({{"add_device", false}, {"confirmed_subscriber", true}});
            return ui->free_reward_add_device_v3_email;
        },
        [this] { return says(ui->free_reward_add_device_v3_email, "Email me the download links", true); },
        [this] {
            return rewardPage() == "free_reward_add_device_v3" &&
                   says(ui->free_reward_add_device_v3_email, "Download links sent!", false);
        },
        ui->free_reward_add_device_v3_status};
    const Way sms{
        "SMS", "/v2/send_sms",
        [this] {
            openAddDevice({{"add_device", false}});
            qvUITest::click(ui->free_reward_add_device_v3_sms);
            EXPECT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_send_sms"; }, kDeadlineMs));
            QTest::keyClicks(ui->free_reward_send_sms_phone, "+49 170 1234567");
            return ui->free_reward_send_sms_send;
        },
        [this] { return rewardPage() == "free_reward_send_sms" && says(ui->free_reward_send_sms_send, "Send", true); },
        [this] {
            return rewardPage() == "free_reward_add_device_v3" &&
                   says(ui->free_reward_add_device_v3_sms, "Download links sent!", false);
        },
        ui->free_reward_send_sms_status};
    const struct {
        const Way& way;
        Outcome outcome;
        const char* says;  // the page's message after a failure
    } cases[] = {
        {email, Outcome::APIError, "API error: (RES1003)"},  {email, Outcome::NetworkError, "Network Error: (NET"},
        {email, Outcome::Success, ""},                  {sms, Outcome::APIError, "API error: (RES1003)"},
        {sms, Outcome::NetworkError, "Network Error: (NET"}, {sms, Outcome::Success, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.way.name) + " " + std::to_string(static_cast<int>(c.outcome)));
        menu->buttonResetTimer.stop();
        menu->timerDone();  // every button back to normal
        server->clearRequests();
        qvTEST::HttpReply reply = qvTEST::accountReply(qvTEST::accountRouteData(c.way.path));
        if (c.outcome == Outcome::APIError) reply = qvTEST::accountReply("{}", qvTEST::AccountFault::APIError);
        if (c.outcome == Outcome::NetworkError) reply.action = qvTEST::HttpReply::Action::Stall;
        server->setReply(c.way.path, reply);
        QPushButton* button = c.way.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kDeadlineMs));

        qvUITest::click(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsTo(c.way.path).empty(); }, kDeadlineMs));
        if (c.outcome == Outcome::NetworkError) {
            // Held: the button says it is sending from the click, and more clicks send nothing.
            EXPECT_TRUE(says(button, "Sending...", false));
            ReleaseCounter releases(button);
            for (int more = 0; more < 2; ++more) qvUITest::click(button);
            EXPECT_TRUE(QTest::qWaitFor([&] { return releases.count == 2; }, kDeadlineMs)) << "the clicks arrived";
            EXPECT_TRUE(says(button, "Sending...", false)) << "busy after more clicks";
            server->releaseStalled();
        }
        if (c.outcome == Outcome::Success) {
            EXPECT_TRUE(QTest::qWaitFor(c.way.sent, kDeadlineMs)) << button->text().toStdString();
            EXPECT_TRUE(c.way.status->text().isEmpty());
            EXPECT_TRUE(menu->buttonResetTimer.isActive()) << "sent until the buttons' reset";
        } else {
            EXPECT_TRUE(QTest::qWaitFor(c.way.failed, kDeadlineMs)) << button->text().toStdString();
            EXPECT_TRUE(c.way.status->text().contains(c.says)) << c.way.status->text().toStdString();
            EXPECT_TRUE(c.way.status->isVisible());
            EXPECT_FALSE(menu->buttonResetTimer.isActive());
        }
        EXPECT_EQ(requestsTo(c.way.path).size(), 1u) << "one click, one request";
    }
}

// The first visit after an account was made shows its own answer, not the empty list it found;
// the visit after the server marked the address confirmed shows it done.
TEST_F(RewardsClicksTest, EachVisitShowsTheAnswerOfItsOwnRequest) {
    serveRewards({{"add_device", false}, {"confirmed_subscriber", false}});
    ASSERT_EQ(ui->free_reward_list->count(), 0) << "nothing drawn before the first visit";
    ASSERT_TRUE(visitRewards());
    ASSERT_EQ(ui->free_reward_list->count(), 2) << "the first visit's own answer";
    ASSERT_NE(itemOf("confirmed_subscriber"), nullptr);
    EXPECT_EQ(itemOf("confirmed_subscriber")->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));

    serveRewards({{"add_device", false}, {"confirmed_subscriber", true}});  // the link in the mail clicked
    qvUITest::click(ui->free_home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return freePage() == "free_map_page"; }, kDeadlineMs));
    ASSERT_TRUE(visitRewards());
    ASSERT_NE(itemOf("confirmed_subscriber"), nullptr);
    EXPECT_EQ(itemOf("confirmed_subscriber")->flags(), Qt::ItemFlags(Qt::NoItemFlags)) << "shown done";

    // "Confirm your email" opens no more; the add-device page offers the links instead of a resend.
    std::vector<QString> pages;
    QObject::connect(ui->free_reward_stackedWidget, &QStackedWidget::currentChanged,
                     [&] { pages.push_back(rewardPage()); });
    clickRow("confirmed_subscriber");
    clickRow("add_device");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_add_device_v3"; }, kDeadlineMs));
    EXPECT_EQ(pages, std::vector<QString>{"free_reward_add_device_v3"});
    EXPECT_TRUE(ui->free_reward_add_device_v3_email->isVisible());
    EXPECT_FALSE(ui->free_reward_add_device_v3_resend->isVisible());
}

// The Rewards tab visited while the rewards request fails in each way it can, before any list and
// after one: the panel says its rewards could not be loaded, logs no success and keeps the list
// drawn; the next visit that gets its rewards shows them without the line.
TEST_F(RewardsClicksTest, ARewardsReplyThatCannotBeReadIsToldAsAFailure) {
    const char* path = "/v3/subscriber_rewards";
    const char* failedText = "Your rewards could not be loaded. Please try again later.";
    qvTEST::HttpReply noAnswer = qvTEST::accountReply("{}");
    noAnswer.action = qvTEST::HttpReply::Action::Close;
    const struct {
        const char* name;
        qvTEST::HttpReply reply;
    } failures[] = {
        {"broken JSON", qvTEST::accountReply("{}", qvTEST::AccountFault::BadJSON)},
        {"no rewards in the data", qvTEST::accountReply(R"({"rewards": []})")},
        {"HTTP 500", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError)},
        {"API error", qvTEST::accountReply("{}", qvTEST::AccountFault::APIError)},
        {"no answer", noAnswer},
    };
    QLabel* status = ui->free_reward_intro_status;
    for (int listed : {0, 2}) {
        for (const auto& c : failures) {
            SCOPED_TRACE(std::string(c.name) + (listed ? ", after a list" : ", before any list"));
            if (listed) {
                serveRewards({{"add_device", false}, {"confirmed_subscriber", false}});
                ASSERT_TRUE(visitRewards());
                ASSERT_EQ(ui->free_reward_list->count(), listed);
                EXPECT_TRUE(status->isHidden());
            }
            qvUITest::click(ui->free_home);
            ASSERT_TRUE(QTest::qWaitFor([&] { return freePage() == "free_map_page"; }, kDeadlineMs));
            server->setReply(path, c.reply);
            const size_t succeeded = answers("Rewards API Successful.");
            const size_t asked = requestsTo(path).size();
            qvUITest::click(ui->free_rewards);
            EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo(path).size() > asked; }, kDeadlineMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return status->isVisible(); }, kDeadlineMs));
            EXPECT_EQ(status->text().toStdString(), failedText);
            EXPECT_EQ(answers("Rewards API Successful."), succeeded) << "no success logged";
            EXPECT_EQ(ui->free_reward_list->count(), listed) << "the list drawn stays";
        }
    }
    serveRewards({{"add_device", false}});
    qvUITest::click(ui->free_home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return freePage() == "free_map_page"; }, kDeadlineMs));
    ASSERT_TRUE(visitRewards());
    EXPECT_EQ(ui->free_reward_list->count(), 1);
    EXPECT_TRUE(status->isHidden());
}

// The counters the stand-in answers: these bytes used and trackers blocked on the last day.
std::string countersData(long long bytes, int blocked) {
    std::string usage, ads;
    for (int day = 0; day < 30; ++day) {
        usage += std::string(day ? "," : "") + R"({"total_bytes": )" + std::to_string(day == 29 ? bytes : 0) + "}";
        ads += std::string(day ? "," : "") + R"({"blocked": )" + std::to_string(day == 29 ? blocked : 0) + "}";
    }
    return R"({"usage": [)" + usage + R"(], "ad_tracker_blocking": [)" + ads + "]}";
}

std::string rewardsData(int count) {
    std::string list;
    for (int n = 0; n < count; ++n) {
        list += std::string(n ? "," : "") + R"({"code": "reward_)" + std::to_string(n) +
                R"(", "menu_title": "Menu", "reward_title": "Title", "reward_description": "", "completed": false})";
    }
    return R"({"rewards": [)" + list + "]}";
}

// A tab visited, left and visited again while the first visit's request is held; the second
// visit's request is answered at once and shown. The first answer, let go after that, changes
// nothing: the usage graph (both ways round: gigabytes, then megabytes and the other way), the
// ad-tracker graph and the rewards panel show the newest request's answer.
TEST_F(RewardsClicksTest, AnOlderAnswerNeverReplacesANewerOne) {
    qvTEST::ScopedEnvironment noStall{"QV_HTTP_STALL_SECONDS", "300"};  // the held answer is to arrive
    const long long kGB = 1LL << 30;
    const long long kMB = 1LL << 20;
    const auto freePlan = [this] {
        qvUI::MainMenuProbe::setFreePlan(*menu, true);
        ui->plan_menus->setCurrentWidget(ui->free_plans);
        qvUITest::click(ui->free_home);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui->free_map_page->isVisible(); }, kDeadlineMs));
    };
    const auto paidPlan = [this] {
        qvUI::MainMenuProbe::setFreePlan(*menu, false);
        ui->plan_menus->setCurrentWidget(ui->paid_plans);
        qvUITest::click(ui->paid_home);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui->paid_map_page->isVisible(); }, kDeadlineMs));
    };
    const auto usageUnit = [this] { return ui->graph_usage_max_scale->text().section(' ', 1); };
    const struct {
        const char* name;
        const char* path;
        const char* answered;  // what the window logs as each answer comes back
        std::function<void()> plan;
        QPushButton* tab;
        QPushButton* home;
        QWidget* homePage;
        std::string first, second;                 // the data of the two answers
        std::function<bool()> showsFirst, showsSecond;
    } cases[] = {
        {"usage, GB then MB", "/v2/feature_counters", "Usage Update API called successful.", freePlan, ui->free_usage,
         ui->free_home, ui->free_map_page, countersData(3 * kGB, 0), countersData(5 * kMB, 0),
         [&] { return usageUnit() == "GB"; }, [&] { return usageUnit() == "MB"; }},
        {"usage, MB then GB", "/v2/feature_counters", "Usage Update API called successful.", freePlan, ui->free_usage,
         ui->free_home, ui->free_map_page, countersData(5 * kMB, 0), countersData(3 * kGB, 0),
         [&] { return usageUnit() == "MB"; }, [&] { return usageUnit() == "GB"; }},
        {"ad trackers", "/v2/feature_counters", "Ad Tracker Update API called successful.", paidPlan,
         ui->paid_adtracker, ui->paid_home, ui->paid_map_page, countersData(0, 7), countersData(0, 1234),
         [this] { return ui->paid_graph_adtracker_blocked->text() == "7"; },
         [this] { return ui->paid_graph_adtracker_blocked->text() == "1234"; }},
        {"rewards", "/v3/subscriber_rewards", "Rewards API Successful.", freePlan, ui->free_rewards, ui->free_home,
         ui->free_map_page, rewardsData(1), rewardsData(2), [this] { return ui->free_reward_list->count() == 1; },
         [this] { return ui->free_reward_list->count() == 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plan();
        ASSERT_TRUE(c.tab->isVisible());
        server->clearRequests();
        server->setReply(c.path, qvTEST::held(qvTEST::accountReply(c.first)));
        const size_t answered = answers(c.answered);

        qvUITest::click(c.tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(c.path).size() == 1; }, kDeadlineMs));
        server->setReply(c.path, qvTEST::accountReply(c.second));
        qvUITest::click(c.home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.homePage->isVisible(); }, kDeadlineMs));
        qvUITest::click(c.tab);
        ASSERT_TRUE(QTest::qWaitFor(c.showsSecond, kDeadlineMs)) << "the second visit's answer";
        ASSERT_EQ(requestsTo(c.path).size(), 2u);
        EXPECT_EQ(answers(c.answered), answered + 1) << "the first answer is still held";

        server->releaseStalled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers(c.answered) == answered + 2; }, kDeadlineMs))
            << "the first answer came back";
        QApplication::processEvents();
        EXPECT_TRUE(c.showsSecond()) << "still the second visit's answer";
        EXPECT_FALSE(c.showsFirst());
    }
}

// The add-device page shown the first time, after the panel was drawn while it was out of sight
// (Rewards, Home, Rewards, then its row): the description is laid out whole and its last line can
// be scrolled to; a refused resend's message is in view at once.
TEST_F(RewardsClicksTest, AddDeviceFirstShowingHasItsWholeTextWithinReach) {
    serveRewards({{"add_device", false}});
    ASSERT_TRUE(visitRewards());
    qvUITest::click(ui->free_home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return freePage() == "free_map_page"; }, kDeadlineMs));
    ASSERT_TRUE(visitRewards());
    clickRow("add_device");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_add_device_v3"; }, kDeadlineMs));
    QApplication::processEvents();

    QScrollArea* area = ui->free_reward_add_device_v3_scrollArea;
    QLabel* description = ui->free_reward_add_device_v3_description;
    ASSERT_NE(description->text().indexOf("<b>me@example.com</b>"), -1);
    EXPECT_GE(description->height(), description->heightForWidth(description->width())) << "laid out whole";
    EXPECT_LE(description->geometry().bottom(), area->widget()->height() - 1) << "inside what scrolls";
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());  // to the end, as by its bar
    QApplication::processEvents();
    EXPECT_EQ(qvUITest::shownPart(description).bottom(), qvUITest::wholePart(description).bottom())
        << "its last line comes into view";

    area->verticalScrollBar()->setValue(0);
    server->setReply("/v2/request_confirmation_email", qvTEST::accountReply("{}", qvTEST::AccountFault::APIError));
    qvUITest::click(ui->free_reward_add_device_v3_resend);
    QLabel* status = ui->free_reward_add_device_v3_status;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->text().isEmpty(); }, kDeadlineMs));
    QApplication::processEvents();
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    EXPECT_EQ(qvUITest::rectText(qvUITest::shownPart(status)), qvUITest::rectText(qvUITest::wholePart(status)))
        << "the message in view without scrolling";
}

}  // namespace
