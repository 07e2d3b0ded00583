/*
 * Checks the About dialog through its named child widgets: the version label, the one visible
 * close button, closing by button or Escape, the notices button that opens a local file URL and
 * then rejects the dialog, and a drag that moves the frameless window. The registered AppInfo
 * instance decides where the notices page is looked for, so that test swaps the instance and puts
 * the earlier one back. The controller case counts on ModalDialogCloser to close and record the
 * modal dialog it shows.
 */
#include "qvUIAboutDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvTESTFakeSystemFacts.h"
#include "qvTESTQt.h"
#include "qvUIAboutController.h"

namespace {

using qvUI::AboutDialog;

template <typename T>
T* child(QWidget& dialog, const char* name) {
    // Looks the child up by object name; a miss is a non-fatal failure naming the widget, and the
    // pointer is still returned.
    T* widget = dialog.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(AboutDialog, ShowsTheProgramsVersionAndOnlyOneCloseButton) {
    AboutDialog dialog;
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
    EXPECT_EQ(dialog.windowTitle(), "Quenvar - About");
    EXPECT_EQ(child<QLabel>(dialog, "m_versionLabel")->text(),
              "Quenvar VPN " + QString::fromStdString(qvAPP::VPN::Application::version()));
    // Pins the version string, so a version change fails here as well as in the label check above.
    EXPECT_EQ(qvAPP::VPN::Application::version(), "3.13.41");
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    dialog.show();
    // Visibility is checked after show(), since before it every child reports not visible.
    EXPECT_FALSE(child<QPushButton>(dialog, "m_closeMacButton")->isVisible());
    EXPECT_TRUE(child<QPushButton>(dialog, "m_closeWinButton")->isVisible());
}

TEST(AboutDialog, TheCloseButtonAndEscapeCloseIt) {
    // Each way of closing gets a fresh dialog and spy, so exactly one rejection is expected per
    // pass.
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

TEST(AboutDialog, TheNoticesLineOpensThePageAsAFileAddressAndCloses) {
    auto facts = std::make_shared<qvTEST::FakeSystemFacts>();
    facts->program = "/opt/Quenvar VPN/bin/QuenvarVPN";
    qvAI::AppInfo info("qv0211", "Quenvar VPN", "3.13.41", facts);
    qvAI::AppInfo* previous = qvAI::AppInfo::instance();
    // First with the test's AppInfo, whose program sits in /opt/Quenvar VPN/bin, so the page
    // resolves beside it; then with no instance, where only the bare relative name is expected.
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
        // The notices button ends the dialog as rejected, the same result as the close button.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Restores the earlier instance so later tests see the AppInfo they started with.
    qvAI::AppInfo::setInstance(previous);
}

TEST(AboutDialog, ADragMovesTheWindowUnlessItStartedOnTheFirstColumnOrRow) {
    struct Case {
        QPoint press;
        bool moves;
    };
    // A press at x 0 or y 0 is on the first column or row and must not move the window; from
    // (100,60) a move by (30,20) takes the window from start to start plus (30,20).
    for (const Case& c : {Case{{100, 60}, true}, Case{{0, 60}, false}, Case{{100, 0}, false}}) {
        AboutDialog dialog;
        dialog.move(50, 50);
        dialog.show();
        // pos() is only meaningful once the window is mapped, so the test waits for exposure
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        const QPoint pressAt = start + c.press;
        // The local position is the offset inside the dialog; the global one adds the window's
        // position.
        QMouseEvent press(QEvent::MouseButtonPress, c.press, pressAt, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, c.press + QPoint(30, 20), pressAt + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        EXPECT_EQ(dialog.pos(), c.moves ? start + QPoint(30, 20) : start) << c.press.x() << "," << c.press.y();
    }
}

TEST(AboutController, ShowsTheDialogModallyUntilItIsClosed) {
    qvTEST::ModalDialogCloser closer;
    qvUI::AboutController().showAboutDialog();
    // Exactly one modal dialog was closed, and it is the About dialog with its title.
    EXPECT_EQ(closer.closed(), QStringList{"qvUI::AboutDialog: Quenvar - About: "});
}

}  // namespace
