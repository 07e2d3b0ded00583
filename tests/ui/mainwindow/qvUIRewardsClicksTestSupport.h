#pragma once
// What the tests that click the rewards panel and its pages with xdotool share (under Xvfb, as a
// person clicks, against the HTTPS stand-in of the web API): a shown window on the free plan with
// its tab bar, the rewards the stand-in serves, the ways onto the add-device page, and a count of
// the clicks that reach a button also while it takes none. GUI thread only.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <initializer_list>
#include <string>

#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMainMenuWebTestSupport.h"
#include "qvUIRealClicks.h"

namespace qvUITest {

const int kClicksDeadlineMs = 20000;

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

class RewardsClicksTest : public MainMenuWebTest {
protected:
    void SetUp() override {
        QV_REQUIRE_CLICKS();
        MainMenuWebTest::SetUp();
        qvUI::MainMenuProbe::setFreePlan(*menu, true);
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
        clickAt(list->viewport()->mapToGlobal(list->visualItemRect(item).center()));
    }
    // The Rewards tab clicked; true once the answer to this visit's request has come back (the
    // panel draws an answer in the same turn of the event loop as it logs it).
    bool visitRewards() {
        const size_t answered = answers("Rewards API Successful.");
        click(ui->free_rewards);
        return QTest::qWaitFor([&] { return answers("Rewards API Successful.") > answered; }, kClicksDeadlineMs);
    }
    // How many times the window logged this message (an answer that came back).
    size_t answers(const std::string& logged) const {
        size_t n = 0;
        for (const std::string& message : log.messages("ui")) n += message == logged;
        return n;
    }
    // The add-device page, reached as a person reaches it: the Rewards tab, then its row (the
    // rewards fetched before, so the tab draws them at once).
    void openAddDevice(std::initializer_list<Reward> rewards) {
        serveRewards(rewards);
        menu->updateRewards();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return menu->session().state().rewards.rewards().size() == rewards.size(); }, kClicksDeadlineMs));
        ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_generic);  // to see the tab's page come
        click(ui->free_rewards);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_intro_page"; }, kClicksDeadlineMs));
        ASSERT_EQ(ui->free_reward_list->count(), static_cast<int>(rewards.size()));
        clickRow("add_device");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rewardPage() == "free_reward_add_device_v3"; }, kClicksDeadlineMs));
    }
    bool says(QPushButton* button, const QString& text, bool enabled) const {
        return button->text() == text && button->isEnabled() == enabled;
    }

    qvTEST::LogCapture log;
    // A held request gives up after this long at the latest (the test lets it go long before).
    qvTEST::ScopedEnvironment stallLimit{"QV_HTTP_STALL_SECONDS", "5"};
};

}  // namespace qvUITest
