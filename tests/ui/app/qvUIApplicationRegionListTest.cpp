// A region list that failed at sign-in, as a person meets it: the real application object signed
// in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with trayer,
// the window's region button and the tray menu's "Select a region" opened with xdotool. Its own
// part: one application object a process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

const char kNotLoaded[] = "The region list could not be loaded";

class RegionListTest : public qvUITest::SignedInClientFixture {
protected:
    QMenu* regionMenu() { return app().regions.regionMenu(); }
    // The entries of the region menu, separators left out.
    Strings entries() {
        Strings texts;
        for (QAction* action : regionMenu()->actions()) {
            if (!action->isSeparator() && action->isVisible()) texts.push_back(action->text().toStdString());
        }
        return texts;
    }
    size_t listRequests() {
        size_t count = 0;
        for (const qvTEST::RecordedRequest& request : server->requests()) count += request.path == qvTEST::kGeoListPath;
        return count;
    }
    // Opens the region menu the way given and watches it from inside whatever event loop shows it
    // (the window's button runs the menu in a loop of its own): once it shows `expected` (or 20 s
    // have passed) the menu is closed as a person does, with Escape. True when it showed them.
    bool openAndSee(const std::function<void(const std::function<bool()>& seen)>& open, const Strings& expected) {
        bool matched = false;
        bool given = false;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!regionMenu()->isVisible() || given) return;
            shown = entries();
            matched = shown == expected;
            if (!matched && elapsed.elapsed() < 20000) return;
            given = true;
            QProcess::execute("xdotool", {"key", "Escape"});
        });
        watcher.start(50);
        open([&] { return given; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return given && !regionMenu()->isVisible(); }, 30000)) << "the menu closed";
        for (int i = 0; i < 3 && QApplication::activePopupWidget() != nullptr; ++i) {  // the tray menu under it
            QProcess::execute("xdotool", {"key", "Escape"});
            (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        return matched;
    }
    // A click that meets the window while it is still being placed is made again (at most five
    // clicks, each given two seconds).
    void fromWindow(const std::function<bool()>& seen) {
        app().mainMenu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        QPushButton* button = app().mainMenu.ui->regions;
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, 20000));
        for (int attempt = 0; attempt < 5 && !seen() && !regionMenu()->isVisible(); ++attempt) {
            qvUITest::click(button);
            (void)QTest::qWaitFor([&] { return seen() || regionMenu()->isVisible(); }, 2000);
        }
    }
    void fromTray(const std::function<bool()>& seen) {
        app().mainMenu.hide();
        QMenu* trayMenu = app().menu.menu();
        qvUITest::clickThroughMenus(&app().mainMenu, {{[trayMenu] { return trayMenu; }, "Select a region"}});
        ASSERT_TRUE(area->waitForIcon());
        ASSERT_TRUE(area->clickIcon(qvUITest::kRightButton, seen));
    }
    Strings shown;  // the menu's entries when it was last seen open
};

// geo_list answers API error 5 at sign-in. Each opening of a region menu, the window's or the
// tray's, asks again while the API still fails and says the list could not be loaded; once the
// API has recovered, the next opening shows its regions.
TEST_F(RegionListTest, AListThatFailedAtSignInIsAskedForAgainWhenARegionMenuOpens) {
    const qvTEST::HttpReply failing = qvTEST::jsonReply(R"({"return_code": {"5": "Temporarily unavailable"}})");
    const qvTEST::HttpReply regions = qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}, {"FR", "France"}}));
    server->setReply(qvTEST::kGeoListPath, failing);
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == Strings({"Quenvar Optimized", kNotLoaded}); }, 20000))
        << ::testing::PrintToString(entries());
    ASSERT_EQ(listRequests(), 1u);

    struct Case {
        const char* name;
        bool recovered;
        bool fromTray;
        Strings shows;
    } cases[] = {
        {"still failing, the window's menu", false, false, {"Quenvar Optimized", kNotLoaded}},
        {"still failing, the tray's menu", false, true, {"Quenvar Optimized", kNotLoaded}},
        {"recovered, the tray's menu", true, true, {"Quenvar Optimized", "France", "Germany"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setReply(qvTEST::kGeoListPath, c.recovered ? regions : failing);
        const size_t asked = listRequests();
        const auto open = [&](const std::function<bool()>& seen) { c.fromTray ? fromTray(seen) : fromWindow(seen); };
        EXPECT_TRUE(openAndSee(open, c.shows)) << "shows: " << ::testing::PrintToString(shown);
        EXPECT_EQ(listRequests(), asked + 1) << "asked again";
    }

    // A list held: opening the menu asks nothing more.
    const size_t asked = listRequests();
    const auto open = [&](const std::function<bool()>& seen) { fromTray(seen); };
    EXPECT_TRUE(openAndSee(open, {"Quenvar Optimized", "France", "Germany"})) << ::testing::PrintToString(shown);
    EXPECT_EQ(listRequests(), asked);
    EXPECT_EQ(calls, Strings()) << "the connection left as it is";
}

}  // namespace
