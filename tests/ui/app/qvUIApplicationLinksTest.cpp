// Links that cannot be opened (this machine has no xdg-open), as a person meets them: the real
// application object signed in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h),
// under Xvfb with trayer, its tray menu, torrent notice and window clicked with xdotool. Its own
// part: one application object a process.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

const char kNoBrowser[] = "No web browser was found to open this page.";
const char kNoProgram[] = "No program was found to open this link.";

class LinksTest : public qvUITest::SignedInClientFixture {};

// With the window hidden, as the client is used from the tray, each link says so in a pop-up:
// the tray menu's entries, and the torrent notice's LEARN MORE (the notice closes at the click).
// A link taken in the window says it there, at the pointer.
TEST_F(LinksTest, ALinkThatCannotBeOpenedSaysSoWhereTheUserIs) {
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    const struct {
        const char* name;
        std::vector<QString> trayPath;  // empty: the torrent notice
        const char* message;
    } fromTheTray[] = {
        {"Upgrade now", {"Upgrade now"}, kNoBrowser},
        {"Terms of Service", {"Help", "Terms of Service"}, kNoBrowser},
        {"Privacy Policy", {"Help", "Privacy Policy"}, kNoBrowser},
        {"Show troubleshooting logs", {"Help", "Show troubleshooting logs"}, kNoProgram},
        {"the torrent notice's LEARN MORE", {}, kNoBrowser},
    };
    for (const auto& c : fromTheTray) {
        SCOPED_TRACE(c.name);
        app().mainMenu.hide();
        popups.clear();
        if (c.trayPath.empty()) {
            app().torrentNotification.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().torrentNotification));
            qvUITest::click(app().torrentNotification.findChild<QPushButton*>("button_upgrade"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !app().torrentNotification.isVisible(); })) << "closed at the click";
        } else {
            ASSERT_NO_FATAL_FAILURE(clickTrayEntry(c.trayPath));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popups.empty(); }, 20000));
        EXPECT_EQ(shownPopups(), std::vector<std::string>{std::string("Link not opened: ") + c.message});
        EXPECT_FALSE(app().mainMenu.isVisible());
        EXPECT_FALSE(QToolTip::isVisible());
    }

    // The window shown on its about page (not active yet), the open-source notices' button clicked:
    // the message shows at the pointer, over the window, and stays when the click activates it.
    popups.clear();
    app().mainMenu.about();
    app().mainMenu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
    QPushButton* notices = app().mainMenu.ui->thirdparty_pushbutton;
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices->isVisible(); }));
    qvUITest::click(notices);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.isActiveWindow() && QToolTip::isVisible(); }, 20000));
    EXPECT_EQ(QToolTip::text().toStdString(), kNoProgram);
    EXPECT_TRUE(popups.empty());
}

}  // namespace
