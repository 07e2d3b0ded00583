// Desktop pop-ups: picture by priority, contents, size and placement, the close hot spot and its
// callback, the window mask, and the frame's deferred deletion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qvTESTQt.h"
#include "qvUIActionGrowlWidget.h"
#include "qvUIGrowlWidget.h"
#include "qvUINotificationWidget.h"

namespace {

using qvUI::NotificationWidget;

// The primary screen's area less any space reserved by the desktop. Pop-ups are placed against its
// bottom-right corner.
QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString text(const NotificationWidget::Pointer& popup, const char* label) {
    return popup->frame->findChild<QLabel*>(label)->text();
}

// The frame's only push button that is its own child: the close hot spot.
QPushButton* closeSpot(const NotificationWidget::Pointer& popup) {
    return popup->frame->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

// Only priority 2 picks the red picture. Negative and larger values fall to blue, like 0 and 1.
TEST(NotificationWidget, PriorityTwoIsRedEveryOtherBlue) {
    const struct {
        int priority;
        const char* picture;
    } cases[] = {{2, ":/notification-red.png"}, {0, ":/notification-blue.png"}, {1, ":/notification-blue.png"},
                 {3, ":/notification-blue.png"}, {-1, ":/notification-blue.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        auto popup = NotificationWidget::create("Title", "Details", c.priority);
        ASSERT_NE(popup->content, nullptr);
        EXPECT_EQ(popup->actionContent, nullptr);
        EXPECT_EQ(popup->frame->findChild<QWidget*>("m_container")->styleSheet(),
                  QString("background-image:url(%1); background-repeat: no-repeat;").arg(c.picture));
        EXPECT_EQ(text(popup, "m_headerLabel"), "Title");
        EXPECT_EQ(text(popup, "m_detailsLabel"), "Details");
    }
}

TEST(NotificationWidget, ActionPopupCarriesItsTextsImageAndButton) {
    auto popup = NotificationWidget::createAction("Header", "More", "GO", ":/lock-icon.png");
    ASSERT_NE(popup->actionContent, nullptr);
    EXPECT_EQ(popup->content, nullptr);
    EXPECT_EQ(text(popup, "m_headerLabel"), "Header");
    EXPECT_EQ(text(popup, "m_detailsLabel"), "More");
    EXPECT_EQ(popup->frame->findChild<QPushButton*>("m_actionButton")->text(), "GO");
    // In the action form, m_container is a QLabel showing the given image at 35 x 60.
    EXPECT_EQ(popup->frame->findChild<QLabel*>("m_container")->pixmap(Qt::ReturnByValue).size(), QSize(35, 60));

    // The button only raises the signal; the pop-up stays.
    QSignalSpy clicked(popup->actionContent, &qvUI::ActionGrowlWidget::actionBtnClicked);
    popup->show();
    popup->frame->findChild<QPushButton*>("m_actionButton")->click();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(popup->isVisible());
}

TEST(NotificationWidget, PlacedBottomRightWithQtsDefaultHeight) {
    const struct {
        const char* name;
        NotificationWidget::Pointer popup;
        int width;
        int closeX;
    } cases[] = {{"plain", NotificationWidget::create("T", "D", 1), 370, 329},
                 {"action", NotificationWidget::createAction("T", "D", "B", ":/lock-icon.png"), 310, 279}};
    const QPoint corner = available().bottomRight();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.popup->isVisible());
        EXPECT_EQ(c.popup->rect(), QRect(0, 0, c.width, 480));
        // Both forms keep a 20 px margin from the available area's right and bottom edges and are
        // 480 px high.
        EXPECT_EQ(c.popup->frame->pos(), QPoint(corner.x() - c.width - 20, corner.y() - 480 - 20));
        EXPECT_EQ(closeSpot(c.popup)->geometry(), QRect(c.closeX, 5, 21, 21));
        EXPECT_EQ(c.popup->frame->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                  Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Only the content is drawn and takes clicks: the transparent rest of the frame is masked.
        const QRegion mask = c.popup->frame->mask();
        // The mask covers the close spot's middle and the top of the content, but not the
        // transparent lower part at y = 400.
        EXPECT_TRUE(mask.contains(QPoint(c.closeX + 10, 15)));
        EXPECT_TRUE(mask.contains(QPoint(c.width / 2, 40)));
        EXPECT_FALSE(mask.contains(QPoint(c.width / 2, 400)));
        // Asked again after reading the mask, which shows that reading it does not resize the
        // pop-up.
        EXPECT_EQ(c.popup->rect(), QRect(0, 0, c.width, 480));

        // Moving the pop-up moves its frame to the same point.
        c.popup->move(10, 20);
        EXPECT_EQ(c.popup->frame->pos(), QPoint(10, 20));
    }
}

TEST(NotificationWidget, LongTextsDoNotGrowThePopup) {
    const QString longText = QString("word ").repeated(200);
    auto popup = NotificationWidget::create(longText, longText, 0);
    popup->show();
    QApplication::processEvents();
    EXPECT_EQ(popup->rect(), QRect(0, 0, 370, 480));
    // The details label keeps a fixed 266 x 40, so 200 repeated words neither widen nor heighten
    // the pop-up.
    EXPECT_EQ(popup->frame->findChild<QLabel*>("m_detailsLabel")->size(), QSize(266, 40));
}

TEST(NotificationWidget, EveryCloseRunsTheLatestCallbackOnce) {
    auto popup = NotificationWidget::create("T", "D", 0);
    popup->show();
    // close still succeeds and hides the pop-up when no callback is set.
    EXPECT_TRUE(popup->close());  // no callback yet: closes silently
    EXPECT_FALSE(popup->isVisible());

    int first = 0, second = 0;
    popup->setCloseCallback([&] { ++first; });
    // A second setCloseCallback replaces the first, so first never runs.
    popup->setCloseCallback([&] { ++second; });
    popup->show();
    closeSpot(popup)->click();  // the hot spot over the printed close mark
    EXPECT_FALSE(popup->isVisible());
    popup->show();
    popup->close();
    EXPECT_EQ(first, 0);
    // Each close runs the callback once: the click and the explicit close make 2.
    EXPECT_EQ(second, 2);
}

TEST(NotificationWidget, FrameGoesOnTheEventLoopAfterTheLastOwnerWithoutACallback) {
    auto popup = NotificationWidget::create("T", "D", 0);
    int closes = 0;
    popup->setCloseCallback([&] { ++closes; });
    popup->show();
    QPointer<QWidget> frame = popup->frame.get();
    QPointer<QWidget> content = popup->content;
    NotificationWidget::Pointer secondOwner = popup;
    popup.reset();
    // Flushing deferred deletes while secondOwner still holds the pop-up must leave the frame
    // alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame.isNull());  // still owned
    secondOwner.reset();
    // Dropping the last owner only schedules the frame for deletion. It goes at the next flush of
    // deferred deletes.
    EXPECT_FALSE(frame.isNull());  // deleteLater: not at once
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
    // The content is a child of the frame, so it goes with it.
    EXPECT_TRUE(content.isNull());
    // Destruction does not count as a close: the callback never runs.
    EXPECT_EQ(closes, 0);
}

}  // namespace
