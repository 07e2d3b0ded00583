/*
 * Checks the about dialog: its name, title, version label and which close button shows; that its
 * close button and Escape each reject and hide it; that the notices button hands the browser a
 * local file address and closes the dialog; that a left-button drag moves the frameless window
 * except from column or row 0; and that its mask cuts off the corners. The last two tests show the
 * dialog modally, through the about controller and through the menu controller's slot found by
 * name, with a closer that records each dialog it shuts.
 */
#include "qvUIAboutDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qvACCVPNAccount.h"
#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTQt.h"
#include "qvUIAboutController.h"
#include "qvUIAccountSession.h"
#include "qvUIFakeTimer.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUISettings.h"

namespace {

using qvUI::AboutDialog;

// Finds a descendant by object name and type; when none matches it records a non-fatal failure
// naming it and returns null, so the test goes on and reports the other checks.
template <typename T>
T* child(QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The version is checked twice, in the label and as a literal, so the label and the application's
// version string must both carry it.
TEST(AboutDialog, ShowsTheProgramsVersionAndOnlyOneCloseButton) {
    AboutDialog dialog;
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
    EXPECT_EQ(dialog.windowTitle(), "Quenvar - About");
    EXPECT_EQ(child<QLabel>(dialog, "m_versionLabel")->text(),
              "Quenvar VPN " + QString::fromStdString(qvAPP::VPN::Application::version()));
    EXPECT_EQ(qvAPP::VPN::Application::version(), "3.13.41");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    dialog.show();
    EXPECT_FALSE(child<QPushButton>(dialog, "m_closeMacButton")->isVisible());
    EXPECT_TRUE(child<QPushButton>(dialog, "m_closeWinButton")->isVisible());
}

// A fresh dialog for each pass, so the first way of closing leaves nothing behind for the second;
// each way must emit rejected exactly once.
TEST(AboutDialog, TheCloseButtonAndEscapeCloseIt) {
    for (const bool escape : {false, true}) {
        AboutDialog dialog;
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        if (escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(child<QPushButton>(dialog, "m_closeWinButton"), Qt::LeftButton);
        }
        EXPECT_EQ(rejected.count(), 1) << (escape ? "Escape" : "close button");
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The loop runs once with app info registered and once with none. Registered, the page lies beside
// the program, so the folder of "/opt/…/bin/QuenvarVPN" plus "thirdparty.html" is expected. With
// none, the bare file name is turned into a file address. Both addresses are built with
// fromLocalFile, as the dialog's is expected to be, so the space in the folder name is encoded the
// same way on both sides.
TEST(AboutDialog, TheNoticesLineOpensThePageAsAFileAddressAndCloses) {
    auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
    facts->program = "/opt/Quenvar VPN/bin/QuenvarVPN";
    qvAI::AppInfo info("qv0211", "Quenvar VPN", "3.13.41", facts);
    qvAI::AppInfo* previous = qvAI::AppInfo::instance();
    // The cast gives the initializer list a single element type, so nullptr can sit beside &info.
    for (qvAI::AppInfo* registered : {&info, static_cast<qvAI::AppInfo*>(nullptr)}) {
        qvAI::AppInfo::setInstance(registered);
        qvTEST::clearOpenedUrls();
        AboutDialog dialog;
        dialog.show();
        QTest::mouseClick(child<QPushButton>(dialog, "m_openSourceButton"), Qt::LeftButton);
        const QUrl expected = QUrl::fromLocalFile(registered != nullptr ? "/opt/Quenvar VPN/bin/thirdparty.html" : "thirdparty.html");
        EXPECT_EQ(qvTEST::openedUrls(), QList<QUrl>{expected});
        EXPECT_TRUE(expected.isLocalFile());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Puts back whatever was registered before, so later tests see it; failed EXPECTs do not
    // return early, so this line always runs.
    qvAI::AppInfo::setInstance(previous);
}

// Case 1 presses at (100,60) and moves by (30,20), so the window must end at start + (30,20).
// Cases 2 and 3 press on x = 0 or y = 0, and the window must not move.
TEST(AboutDialog, ADragMovesTheWindowUnlessItStartedOnTheFirstColumnOrRow) {
    struct Case {
        QPoint press;
        bool moves;
    };
    for (const Case& c : {Case{{100, 60}, true}, Case{{0, 60}, false}, Case{{100, 0}, false}}) {
        AboutDialog dialog;
        dialog.move(50, 50);
        dialog.show();
        // Waits until the window is placed, so pos() gives where it really is and not only the
        // requested (50,50).
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        const QPoint pressAt = start + c.press;
        // The local position is c.press and the global one is the same point on the screen. The
        // move event shifts both by (30,20) with the left button still held.
        QMouseEvent press(QEvent::MouseButtonPress, c.press, pressAt, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, c.press + QPoint(30, 20), pressAt + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        EXPECT_EQ(dialog.pos(), c.moves ? start + QPoint(30, 20) : start) << c.press.x() << "," << c.press.y();
    }
}

// Without a compositor a translucent window's transparent parts are drawn black: the dialog
// keeps to its background picture's shape (rounded corners), as the status window does.
TEST(AboutDialog, IsMaskedToItsBackgroundsShape) {
    // The dialog is never shown; its mask must already be set once it is built.
    AboutDialog dialog;
    const QRegion mask = dialog.mask();
    ASSERT_FALSE(mask.isEmpty());
    for (const QPoint corner : {QPoint(0, 0), QPoint(dialog.width() - 1, 0), QPoint(0, dialog.height() - 1),
                                QPoint(dialog.width() - 1, dialog.height() - 1)}) {
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    }
    EXPECT_TRUE(mask.contains(QPoint(dialog.width() / 2, dialog.height() / 2)));
    EXPECT_TRUE(mask.contains(child<QPushButton>(dialog, "m_closeWinButton")->geometry().center()));
}

// The closer must have closed exactly one dialog, the about dialog, so showAboutDialog opened
// nothing else.
TEST(AboutController, ShowsTheDialogModallyUntilItIsClosed) {
    qvTEST::ModalDialogCloser closer;
    qvUI::AboutController().showAboutDialog();
    EXPECT_EQ(closer.closed(), QStringList{"qvUI::AboutDialog: Quenvar - About: "});
}

// The menu controller's onAbout slot (nothing in the client connects it: it is reached by its
// name) shows the modal about dialog and returns once it is closed.
TEST(AboutController, TheMenuControllersOnAboutSlotShowsTheDialog) {
    qvACC::VPN::Account account;
    qvUI::Settings settings;
    qvUI::NotificationManager notifications(std::make_unique<qvTEST::FakeOneShotTimer>());
    qvUI::AccountSession session;
    // Null for the collaborators this slot does not use; only the account, settings and
    // notifications are real.
    qvUI::MenuController menu(session, nullptr, nullptr, account, settings, &notifications, nullptr);
    qvTEST::ModalDialogCloser closer;
    // invokeMethod returns false when no slot has that name, so a renamed slot fails here rather
    // than passing silently.
    ASSERT_TRUE(QMetaObject::invokeMethod(&menu, "onAbout"));
    EXPECT_EQ(closer.closed(), QStringList{"qvUI::AboutDialog: Quenvar - About: "});
}

}  // namespace
