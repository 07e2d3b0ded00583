// The rewards panel and its add-device pages clicked with xdotool under Xvfb, as a person clicks,
// against the HTTPS stand-in of the web API: the two download-link buttons, each answered with an
// API error, a network error (the request held first) and success, say "Sending..." from the
// click, send nothing more meanwhile, and then give the button back with the page saying why, or
// say "sent"; the Rewards tab shows the answer of its own visit, also the visit after the server
// marked the address confirmed; and the add-device page's first showing lays its whole
// description out within scrolling's reach, and a refused resend's message in view.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIRealClicks.h"
#include "qvUIShownPart.h"

namespace {

const int kDeadlineMs = 20000;

struct Reward {
    const char* code;
    bool completed;
};

// Counts the mouse button releases that reach a widget, also while it is disabled (and so takes
// no click): the event filter sees them before the widget does.
struct ReleaseCounter : QObject {
    explicit ReleaseCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == QEvent::MouseButtonRelease;
        return false;
    }
    int count = 0;
};

class RewardsClicksTest : public qvUITest::MainMenuWebTest {
protected:
    void SetUp() override {
        QV_REQUIRE_CLICKS();
        MainMenuWebTest::SetUp();
        menu->setFreePlan(true);
        menu->bandwidthWarning(true);  // the tab bar above the pages, as a person sees them
        QApplication::processEvents();
    }

    // The rewards the stand-in answers from now on. The add-device reward's own description
    // takes two lines, more than its page shows without scrolling and fewer than the page's text
    // with the address that replaces it.
    void serveRewards(std::initializer_list<Reward> rewards) {
        std::string list;
        for (const Reward& r : rewards) {
            if (!list.empty()) list += ",";
            const std::string about = r.code == std::string("add_device")
                                          ? "Add another device to your account and get an extra 250 MB of data protection."
                                          : "Earn it";
            list += std::string(R"({"code": ")") + r.code + R"(", "menu_title": "Menu )" + r.code +
                    R"(", "reward_title": "Title", "reward_description": ")" + about + R"(", "completed": )" +
                    (r.completed ? "true" : "false") + "}";
        }
        server->setReply("/v3/subscriber_rewards", qvTEST::accountReply(R"({"rewards": [)" + list + "]}"));
    }
    QListWidgetItem* itemOf(const char* code) const {
        for (int row = 0; row < ui->free_reward_list->count(); ++row) {
            if (ui->free_reward_list->item(row)->statusTip() == code) return ui->free_reward_list->item(row);
        }
        return nullptr;
    }
    void clickRow(const char* code) {
        QListWidgetItem* item = itemOf(code);
        ASSERT_NE(item, nullptr) << code;
        QListWidget* list = ui->free_reward_list;
        qvUITest::clickAt(list->viewport()->mapToGlobal(list->visualItemRect(item).center()));
    }
    // The Rewards tab clicked; true once the answer to this visit's request has come back (the
    // panel draws an answer in the same turn of the event loop as it logs it).
    bool visitRewards() {
        const size_t answered = answers();
        qvUITest::click(ui->free_rewards);
        return QTest::qWaitFor([&] { return answers() > answered; }, kDeadlineMs);
    }
    size_t answers() const {
        size_t n = 0;
        for (const std::string& message : log.messages("ui", "INFO")) n += message == "Rewards API Successful.";
        return n;
    }
    // The add-device page, reached as a person reaches it: the Rewards tab, then its row (the
    // rewards fetched before, so the tab draws them at once).
    void openAddDevice(std::initializer_list<Reward> rewards) {
        serveRewards(rewards);
        menu->updateRewards();
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->rewards().rewards().size() == rewards.size(); }, kDeadlineMs));
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_generic);  // to see the tab's page come
        qvUITest::click(ui->free_rewards);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_intro_page"; }, kDeadlineMs));
        ASSERT_EQ(ui->free_reward_list->count(), static_cast<int>(rewards.size()));
        clickRow("add_device");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_add_device_v3"; }, kDeadlineMs));
    }
    bool says(QPushButton* button, const QString& text, bool enabled) const {
        return button->text() == text && button->isEnabled() == enabled;
    }

    qvTEST::LogCapture log;
    // A held request gives up after this long at the latest (the test lets it go long before).
    qvTEST::ScopedEnvironment stallLimit{"QV_HTTP_STALL_SECONDS", "5"};
};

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
