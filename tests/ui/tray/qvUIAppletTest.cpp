// The status window: the panel's state table and its buttons, the controller's relay, the
// dialog's closing keys and drag, and the applet controller's remembered position.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qvTESTQt.h"
#include "qvUIAppletController.h"
#include "qvUIAppletDialog.h"
#include "qvUIConnectionStatusController.h"
#include "qvUIConnectionStatusWidget.h"

namespace {

using qvUI::ConnectionStatusWidget;

// Looks up the status panel's children by object name once. The pointers stay valid as long as the
// dialog that owns the panel, that is, for the fixture's lifetime.
struct Panel {
    explicit Panel(ConnectionStatusWidget* widget)
        : status(widget->findChild<QLabel*>("m_statusLabel")),
          button(widget->findChild<QPushButton*>("m_button")),
          progress(widget->findChild<QLabel*>("m_progressLabel")),
          closeWin(widget->findChild<QPushButton*>("m_closeWinButton")),
          closeMac(widget->findChild<QPushButton*>("m_closeMacButton")) {}
    QLabel* status;
    QPushButton* button;
    QLabel* progress;
    QPushButton* closeWin;
    QPushButton* closeMac;
};

// The panel is shown inside its dialog, as in the client, so visibility reads as on screen.
class StatusWindowTest : public ::testing::Test {
protected:
    // Members are set up in declaration order: the dialog is built first, so its panel can be read
    // and handed to the Panel lookup and to the controller.
    StatusWindowTest() : widget(dialog.connectionStatusWidget()), panel(widget), controller(widget) {
        dialog.show();
    }
    qvUI::AppletDialog dialog;
    ConnectionStatusWidget* widget;
    Panel panel;
    qvUI::ConnectionStatusController controller;
};

TEST_F(StatusWindowTest, StartsDisconnectedWithOnlyTheWindowsCloseButton) {
    EXPECT_EQ(widget->state(), ConnectionStatusWidget::Disconnected);
    EXPECT_EQ(panel.status->text(), "Not connected to Quenvar VPN");
    EXPECT_EQ(panel.button->text(), "Connect");
    EXPECT_TRUE(panel.closeWin->isVisible());
    EXPECT_FALSE(panel.closeMac->isVisible());
    // Neither autoDefault nor default, so Enter in the dialog never clicks the main button.
    EXPECT_FALSE(panel.button->autoDefault() || panel.button->isDefault()) << "Enter does not press it";
    EXPECT_EQ(dialog.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
}

// Each slot of the controller, from a state the client comes from, and what the panel shows.
TEST_F(StatusWindowTest, EachStateShowsItsTextButtonBackgroundAndProgress) {
    const struct {
        void (qvUI::ConnectionStatusController::*slot)();
        int state;
        const char* status;
        const char* button;  // null: hidden
        const char* background;
        bool progress;
    } cases[] = {
        {&qvUI::ConnectionStatusController::connecting, 3, "Connecting to Quenvar VPN", "Cancel", "connecting", true},
        {&qvUI::ConnectionStatusController::cancelling, 4, "Cancelling connection...", nullptr, "connecting", true},
        {&qvUI::ConnectionStatusController::connected, 0, "Connected to Quenvar VPN", "Disconnect", "connected", false},
        {&qvUI::ConnectionStatusController::disconnecting, 1, "Disconnecting from Quenvar VPN", "Cancel", "connecting", true},
        {&qvUI::ConnectionStatusController::disconnected, 2, "Not connected to Quenvar VPN", "Connect", "disconnected", false},
    };
    for (const auto& c : cases) {
        (controller.*c.slot)();
        EXPECT_EQ(widget->state(), c.state);
        EXPECT_EQ(panel.status->text(), c.status) << c.state;
        // The status text, measured in the label's own font, must fit the label's width.
        EXPECT_LE(QFontMetrics(panel.status->font()).horizontalAdvance(panel.status->text()), panel.status->width())
            << "the status line fits: " << c.state;
        EXPECT_EQ(panel.button->isVisible(), c.button != nullptr) << c.state;
        if (c.button != nullptr) {
            EXPECT_EQ(panel.button->text(), c.button) << c.state;
        }
        // The background is set through the panel's own style sheet, one image per look; the
        // cancelling state shares the connecting image.
        EXPECT_EQ(widget->styleSheet(), QString("background-image:url(:/desktop-%1-bckg.png); background-repeat: no-repeat;")
                                            .arg(c.background))
            << c.state;
        EXPECT_EQ(panel.progress->isVisible(), c.progress) << c.state;
        // When hidden, the progress animation is paused rather than stopped.
        EXPECT_EQ(panel.progress->movie()->state(), c.progress ? QMovie::Running : QMovie::Paused) << c.state;
    }
    EXPECT_EQ(panel.button->text(), "Connect");
    EXPECT_FALSE(panel.progress->movie()->frameRect().isEmpty()) << "the progress animation is loaded";
}

// State 7 is stored and reported, but the texts keep what connecting set. A click in this state
// behaves like the closing states: the dialog finishes.
TEST_F(StatusWindowTest, AStateOutsideTheTableChangesNothingButTheButtonCloses) {
    controller.connecting();
    widget->setState(7);
    EXPECT_EQ(widget->state(), 7);
    EXPECT_EQ(panel.status->text(), "Connecting to Quenvar VPN");
    EXPECT_EQ(panel.button->text(), "Cancel");
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(panel.button, Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
}

// The main button: a request to the client in states 0, 2 and 3, the close button in 1 and 4.
TEST_F(StatusWindowTest, TheMainButtonAsksTheClientOrClosesTheWindow) {
    // The window is shown again on each pass, because the states that close it leave it hidden.
    for (int state = 0; state <= 4; ++state) {
        dialog.show();
        widget->setState(state);
        panel.button->show();  // state 4 hides it; its click still has a defined meaning
        QSignalSpy fromPanel(widget, &ConnectionStatusWidget::buttonClicked);
        QSignalSpy fromController(&controller, &qvUI::ConnectionStatusController::buttonClicked);
        QSignalSpy closed(widget, &ConnectionStatusWidget::closeClicked);
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(panel.button, Qt::LeftButton);
        const bool asks = state == 0 || state == 2 || state == 3;
        // Asking states must see the click both from the panel and relayed by the controller. The
        // other states emit closeClicked, finish the dialog and hide it.
        EXPECT_EQ(fromPanel.count(), asks ? 1 : 0) << state;
        EXPECT_EQ(fromController.count(), asks ? 1 : 0) << state;
        EXPECT_EQ(closed.count(), asks ? 0 : 1) << state;
        EXPECT_EQ(finished.count(), asks ? 0 : 1) << state;
        EXPECT_EQ(dialog.isVisible(), asks) << state;
    }
}

TEST_F(StatusWindowTest, EscTheCloseKeysAndTheCloseButtonRejectTheWindow) {
    const QKeySequence close(QKeySequence::Close);
    // Asserts that the platform has a key sequence for Close; an empty one would send nothing, and
    // that case would fail for the wrong reason.
    ASSERT_FALSE(close.isEmpty());
    const struct {
        const char* name;
        std::function<void()> press;
    } cases[] = {
        {"Esc", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close keys", [&] { QTest::keySequence(&dialog, close); }},
        {"close button", [&] { QTest::mouseClick(panel.closeWin, Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        dialog.show();
        // Key clicks go to the active window, so each pass activates the dialog and waits until it
        // is active.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << c.name;
        QSignalSpy finished(&dialog, &QDialog::finished);
        c.press();
        ASSERT_EQ(finished.count(), 1) << c.name;
        // The finished argument 0 is QDialog::Rejected, for all three ways.
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0) << c.name;
        EXPECT_FALSE(dialog.isVisible()) << c.name;
    }
}

// The global position is worked out from the target's current place on the screen. The button that
// changes is always the left one; the buttons argument says what is held after the event.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Press at (30,20), then move to (70,50): the cursor has gone (40,30), so the window must move by
// that much. After the release, a move with no button held must not move it.
TEST_F(StatusWindowTest, DraggingMovesTheWindowUnlessTheGrabIsOnItsEdge) {
    dialog.move(100, 100);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(30, 20), Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseMove, QPoint(70, 50), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
    sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(70, 50), Qt::NoButton);
    const QPoint dropped = dialog.pos();
    sendMouse(&dialog, QEvent::MouseMove, QPoint(90, 90), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), dropped) << "no drag after the release";

    // A press on column 0 starts no drag, so the next move leaves the window where it was dropped.
    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(0, 20), Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseMove, QPoint(40, 60), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), dropped) << "a grab on the left column is no drag";
}

class AppletControllerTest : public ::testing::Test {
protected:
    // The spy is built after the applet, in declaration order, and records every windowOpened with
    // its bool argument. lastOpened reads the most recent one.
    AppletControllerTest() : opened(&applet, &qvUI::AppletController::windowOpened) {}
    bool lastOpened() const { return opened.last().at(0).toBool(); }

    qvUI::AppletController applet;
    QSignalSpy opened;
};

TEST_F(AppletControllerTest, ThePositionIsKeptAcrossHideAndShowAndEsc) {
    qvUI::AppletDialog* dialog = applet.dialog();
    ASSERT_NE(applet.connectionStatusController(), nullptr);
    // Both getters must give the same controller object.
    EXPECT_EQ(applet.statusController(), applet.connectionStatusController());
    dialog->move(40, 50);
    applet.show();
    EXPECT_EQ(dialog->pos(), QPoint(40, 50)) << "the first show leaves the window where it is";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(lastOpened());
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);

    dialog->move(123, 77);  // the user drags it
    applet.hide();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(lastOpened());
    EXPECT_EQ(applet.rememberedPosition(), QPoint(123, 77));
    dialog->move(5, 5);
    applet.show();
    EXPECT_EQ(dialog->pos(), QPoint(123, 77));

    dialog->move(210, 90);
    QApplication::setActiveWindow(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(lastOpened());
    EXPECT_EQ(applet.rememberedPosition(), QPoint(210, 90));
    applet.show();
    EXPECT_EQ(dialog->pos(), QPoint(210, 90));
    // Five signals in all: show (true), hide (false), show (true), Escape (false), show (true).
    EXPECT_EQ(opened.count(), 5);
}

// Show, hide and show emit three signals. A fourth show, while the window is visible, emits again
// but keeps it at (150,150) instead of moving it back to a remembered place.
TEST_F(AppletControllerTest, ShowingAVisibleWindowRaisesItWhereItIs) {
    qvUI::AppletDialog* dialog = applet.dialog();
    dialog->move(60, 60);
    applet.show();
    applet.hide();
    applet.show();
    dialog->move(150, 150);
    applet.show();
    EXPECT_EQ(dialog->pos(), QPoint(150, 150));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(lastOpened());
    EXPECT_EQ(opened.count(), 4);
}

// (0,0) is stored when the window is hidden there, but the next show treats it as no position and
// leaves the window at (70,30).
TEST_F(AppletControllerTest, AWindowLeftAtTheOriginCountsAsNoPosition) {
    qvUI::AppletDialog* dialog = applet.dialog();
    applet.show();
    dialog->move(0, 0);
    applet.hide();
    EXPECT_EQ(applet.rememberedPosition(), QPoint(0, 0));
    dialog->move(70, 30);
    applet.show();
    EXPECT_EQ(dialog->pos(), QPoint(70, 30));
}

}  // namespace
