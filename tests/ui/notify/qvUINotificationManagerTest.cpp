// The notification manager: strictly one pop-up on screen, each for its own display time, the
// next one on any close, cancelAll, and the suppress flag. The display timer is a fake.
#include <gtest/gtest.h>

#include <QPushButton>

#include <vector>

#include "qvTESTQt.h"
#include "qvUIFakeTimer.h"
#include "qvUINotificationManager.h"

namespace {

using qvUI::NotificationWidget;

class NotificationManagerTest : public ::testing::Test {
protected:
    NotificationManagerTest() {
        auto fake = std::make_unique<qvTEST::FakeOneShotTimer>();
        timer = fake.get();
        manager = std::make_unique<qvUI::NotificationManager>(std::move(fake));
        for (int i = 0; i < 3; ++i) popups.push_back(NotificationWidget::create(QString("P%1").arg(i), "D", 0));
    }

    // Which pop-ups are visible, as a string of 0/1 per pop-up.
    std::string visible() const {
        std::string result;
        for (const auto& popup : popups) result += popup->isVisible() ? '1' : '0';
        return result;
    }

    qvTEST::FakeOneShotTimer* timer;
    std::unique_ptr<qvUI::NotificationManager> manager;
    std::vector<NotificationWidget::Pointer> popups;
};

TEST_F(NotificationManagerTest, ShowsQueuedPopupsOneAtATimeEachForItsTime) {
    const int times[] = {3000, 5000, 10000000};
    for (int i = 0; i < 3; ++i) manager->show(popups[i], times[i]);
    const std::string expected[] = {"100", "010", "001"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(visible(), expected[i]);
        EXPECT_EQ(timer->interval, times[i]);
        timer->fire();
    }
    EXPECT_EQ(visible(), "000");
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->starts, 3);

    // Idle again: the next show displays at once.
    manager->show(popups[0], 1000);
    EXPECT_EQ(visible(), "100");
}

TEST_F(NotificationManagerTest, ClosingEarlyShowsTheNextAtOnce) {
    manager->show(popups[0], 5000);
    manager->show(popups[1], 3000);
    popups[0]->frame->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)->click();
    EXPECT_EQ(visible(), "010");
    EXPECT_EQ(timer->interval, 3000);
    EXPECT_TRUE(timer->isActive());
}

TEST_F(NotificationManagerTest, AQueuedPopupClosedByItsOwnerDoesNotStartASecondDisplay) {
    manager->show(popups[0], 5000);
    manager->show(popups[1], 5000);
    manager->show(popups[2], 5000);
    popups[1]->close();
    EXPECT_EQ(visible(), "100");
    timer->fire();
    EXPECT_EQ(visible(), "010");
}

TEST_F(NotificationManagerTest, CancelAllClosesTheOneOnScreenAndDropsTheQueue) {
    manager->cancelAll();  // idle and empty: nothing happens
    EXPECT_EQ(timer->starts, 0);
    manager->show(popups[0], 5000);
    manager->show(popups[1], 5000);
    manager->cancelAll();
    EXPECT_EQ(visible(), "000");
    EXPECT_FALSE(timer->isActive());
    manager->show(popups[2], 5000);
    EXPECT_EQ(visible(), "001");
}

TEST_F(NotificationManagerTest, SuppressionFreezesShowAndCancelAll) {
    manager->show(popups[0], 10000000);
    manager->setSuppressed(true);
    manager->show(popups[1], 5000);  // dropped
    manager->cancelAll();            // ignored
    EXPECT_EQ(visible(), "100");

    popups[0]->close();  // the user closes the action pop-up
    EXPECT_EQ(visible(), "000");
    manager->setSuppressed(false);  // brings nothing back
    EXPECT_EQ(visible(), "000");
    manager->show(popups[2], 5000);
    EXPECT_EQ(visible(), "001");
}

TEST_F(NotificationManagerTest, APopupOutlivingTheManagerClosesQuietly) {
    manager->show(popups[0], 5000);
    manager.reset();
    popups[0]->close();
    EXPECT_FALSE(popups[0]->isVisible());
}

}  // namespace
