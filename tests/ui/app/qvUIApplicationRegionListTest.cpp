// A region list that failed at sign-in, as a person meets it: the real application object signed
// in against the web API's HTTPS stand-in (qvUISignedInClientFixture.h), under Xvfb with trayer
// on a 1024 x 768 screen, the window opened from the tray icon at its place at the bottom right,
// its region button and the tray menu's "Select a region" clicked with xdotool. Its own part: one
// application object a process.
//
// Each step clicks only once the menus of the step before are closed: a click made while a menu
// is up meets the menu's grab, which takes the click and closes the menu, and the click opens
// nothing. Its first click also waits until the program has turned inactive after the window
// the step before hid (qvUIRealClicks.h): a tray menu opened before then was closed again at
// once. And each step waits for what its click brings (the tray menu, the region menu), then
// for what it reads, each for as long as a busy machine needs, never for a chain of both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "qvUIShownPart.h"
#include "ui_qvUIMainMenu.h"

namespace {

using Strings = std::vector<std::string>;

const char kOptimized[] = "Quenvar Optimized";
const char kLoading[] = "Loading the region list...";
const char kNotLoaded[] = "The region list could not be loaded";
constexpr int kScreenWidth = 1024;  // the part's screen
constexpr int kStepMs = 20000;      // for one thing a step waits for, on a busy machine

// What a region menu showed while it was open.
struct Seen {
    bool opened = false;   // the menu began to show
    Strings loading;       // its entries while its list was asked for
    Strings shown;         // its entries once the answer was in
    QRect place;           // where it stood then, on the screen
    bool closed = false;   // it was closed, and every menu of the program with it
};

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

    // Opens the region menu the way given and follows it from inside whatever event loop shows it
    // (the window's button runs its menu in a loop of its own). When `asks`, the menu first says
    // the list is being loaded: the answer the stand-in holds is let go then. Once the menu shows
    // `expected` (or a step's time has passed) its entries and place are read, and the menus are
    // closed as a person does, with Escape, one at a time.
    Seen openAndSee(const std::function<void()>& open, bool asks, const Strings& expected) {
        Seen seen;
        enum class Step { Loading, Answered, Closing } step = asks ? Step::Loading : Step::Answered;
        QWidget* escaped = nullptr;  // the menu the last Escape was for
        QElapsedTimer elapsed;
        elapsed.start();
        const auto opened = QObject::connect(regionMenu(), &QMenu::aboutToShow, [&] {
            seen.opened = true;
            elapsed.restart();
        });
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (step == Step::Closing) {
                QWidget* up = QApplication::activePopupWidget();
                if (up == nullptr) {
                    seen.closed = true;
                    watcher.stop();
                } else if (up != escaped || elapsed.elapsed() > kStepMs) {
                    escaped = up;
                    elapsed.restart();
                    QProcess::execute("xdotool", {"key", "Escape"});
                }
                return;
            }
            if (!regionMenu()->isVisible()) return;
            const bool late = elapsed.elapsed() > kStepMs;
            if (step == Step::Loading) {
                seen.loading = entries();
                if (seen.loading != Strings({kOptimized, kLoading}) && !late) return;
                server->releaseStalled();
                step = Step::Answered;
                elapsed.restart();
                return;
            }
            seen.shown = entries();
            if (seen.shown != expected && !late) return;
            seen.place = regionMenu()->geometry();
            step = Step::Closing;
        });
        watcher.start(50);
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.closed; }, 4 * kStepMs))
            << "opened: " << seen.opened << ", shows: " << ::testing::PrintToString(entries());
        QObject::disconnect(opened);
        return seen;
    }

    // The window opened as a person opens it, with a left click on the tray icon: at its place at
    // the bottom right of the screen. Then its region button clicked once.
    void fromWindow() {
        qvUI::MainMenu& window = app().mainMenu;
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu up";
        ASSERT_FALSE(window.isVisible());
        ASSERT_TRUE(area->clickIcon(qvUITest::kLeftButton, [&] { return window.isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(window.frameGeometry().bottomRight(), screen.bottomRight() - QPoint(20, 20)) << "at its place";
        QPushButton* button = window.ui->regions;
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kStepMs));
        qvUITest::click(button);
    }
    // The window closed again as a person closes it, with a left click on the tray icon.
    void closeTheWindow() {
        qvUI::MainMenu& window = app().mainMenu;
        if (!window.isVisible()) return;
        ASSERT_TRUE(area->clickIcon(qvUITest::kLeftButton, [&] { return !window.isVisible(); }));
    }
    // The tray menu opened with a right click on the icon, then its "Select a region".
    void fromTray() {
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu up";
        QMenu* trayMenu = app().menu.menu();
        bool trayMenuOpened = false;
        const auto watch = QObject::connect(trayMenu, &QMenu::aboutToShow, [&] { trayMenuOpened = true; });
        qvUITest::clickThroughMenus(&app().mainMenu, {{[trayMenu] { return trayMenu; }, "Select a region"}});
        EXPECT_TRUE(area->clickIcon(qvUITest::kRightButton, [&] { return trayMenuOpened; })) << "the tray menu opened";
        QObject::disconnect(watch);
    }
};

// geo_list answers API error 5 at sign-in. Each opening of a region menu, the window's or the
// tray's, asks again while the API still fails: the menu says the list is being loaded, then that
// it could not be loaded; once the API has recovered, the next opening shows its regions. Each
// menu stands within the screen once its entries are in, the window's as well, which opens near
// the screen's right edge.
TEST_F(RegionListTest, AListThatFailedAtSignInIsAskedForAgainWhenARegionMenuOpens) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), kScreenWidth);
    const qvTEST::HttpReply failing = qvTEST::jsonReply(R"({"return_code": {"5": "Temporarily unavailable"}})");
    const qvTEST::HttpReply regions = qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}, {"FR", "France"}}));
    server->setReply(qvTEST::kGeoListPath, failing);
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == Strings({kOptimized, kNotLoaded}); }, kStepMs))
        << ::testing::PrintToString(entries());
    ASSERT_EQ(listRequests(), 1u);
    ASSERT_TRUE(area->waitForIcon());

    const Strings notLoaded = {kOptimized, kNotLoaded};
    const Strings listed = {kOptimized, "France", "Germany"};
    const struct {
        const char* name;
        const qvTEST::HttpReply* answer;  // the list's answer, held until the menu says it is loading
        bool fromTray;
        Strings shows;
    } cases[] = {
        {"still failing, the window's menu", &failing, false, notLoaded},
        {"still failing, the tray's menu", &failing, true, notLoaded},
        {"still failing, the window's menu after the tray's", &failing, false, notLoaded},
        {"recovered, the tray's menu", &regions, true, listed},
        {"a list held, the window's menu: nothing asked", nullptr, false, listed},
        {"a list held, the tray's menu: nothing asked", nullptr, true, listed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer != nullptr) server->setReply(qvTEST::kGeoListPath, qvTEST::held(*c.answer));
        const size_t asked = listRequests();
        const auto open = [&] { c.fromTray ? fromTray() : fromWindow(); };
        const Seen seen = openAndSee(open, c.answer != nullptr, c.shows);
        if (c.answer != nullptr) {
            EXPECT_EQ(seen.loading, Strings({kOptimized, kLoading}));
        }
        EXPECT_EQ(seen.shown, c.shows);
        EXPECT_TRUE(screen.contains(seen.place))
            << qvUITest::rectText(seen.place) << " on the screen's " << qvUITest::rectText(screen);
        EXPECT_EQ(listRequests(), asked + (c.answer != nullptr ? 1 : 0));
        ASSERT_NO_FATAL_FAILURE(closeTheWindow());
    }
    EXPECT_EQ(calls, Strings()) << "the connection left as it is";
}

}  // namespace
