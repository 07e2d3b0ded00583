// The main window's system messages (show-me, sleep, wake), the onboarding launch and the
// onboarding dialog's outcomes.
#include <QSignalSpy>

#include <unistd.h>

#include "qvFSShowMe.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvUIMainMenuTestSupport.h"
#include "qvUIOnboardingDialog.h"
#include "qvUISystemMessages.h"

namespace {

using qvUI::SystemMessages;
using qvUITest::MainMenuTest;

// The window's onboarding dialog, made on first use (the tests link the dialog itself).
qvUI::OnboardingDialog& onboardingOf(qvUI::MainMenu& window) {
    // The static_cast gives access to the dialog's own members used below: state, isLoading,
    // loadFinished and the QDialog slots.
    return *static_cast<qvUI::OnboardingDialog*>(window.onboardingDialog());
}

TEST_F(MainMenuTest, SystemMessages) {
    // In each case: whether onboarding is pending, the message and its parameter, the expected
    // return of handleSystemMessage, how many sleep and wake signals it emits, and whether the
    // window ends up shown. Power messages are left unhandled while onboarding is pending. Show-me
    // is handled either way, but it shows the window only when onboarding is not pending.
    const struct {
        const char* name;
        bool pending;
        unsigned message;
        unsigned long parameter;
        bool handled;
        int sleeps, wakes;
        bool windowShown;
    } cases[] = {
        {"show-me while signed in shows the window", false, SystemMessages::kShowMeMessage, 0, true, 0, 0, true},
        {"show-me while onboarding is pending is still handled", true, SystemMessages::kShowMeMessage, 0, true, 0, 0,
         false},
        {"suspend", false, SystemMessages::kPowerBroadcast, SystemMessages::kPowerSuspend, true, 1, 0, false},
        {"resume", false, SystemMessages::kPowerBroadcast, SystemMessages::kPowerResumeAutomatic, true, 0, 1, false},
        {"another power event is handled without a signal", false, SystemMessages::kPowerBroadcast, 10, true, 0, 0,
         false},
        {"power events while onboarding is pending pass", true, SystemMessages::kPowerBroadcast,
         SystemMessages::kPowerSuspend, false, 0, 0, false},
        {"other messages pass", false, 0x0400, 0, false, 0, 0, false},
    };
    account.setAPIToken(qvACC::APIToken("token"));  // signed in: a pending show-me opens nothing
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hiding the window first means windowShown reflects this message alone.
        menu->hide();
        if (c.pending) {
            menu->setOnboardingPending();
        } else {
            menu->clearOnboardingPending();
        }
        // New spies are made in each case, so their counts start at zero.
        QSignalSpy sleeps(menu.get(), &qvUI::MainMenu::sleep);
        QSignalSpy wakes(menu.get(), &qvUI::MainMenu::wake);
        EXPECT_EQ(menu->handleSystemMessage(c.message, c.parameter), c.handled);
        EXPECT_EQ(sleeps.count(), c.sleeps);
        EXPECT_EQ(wakes.count(), c.wakes);
        EXPECT_EQ(menu->isVisible(), c.windowShown);
        // None of these messages opens the onboarding dialog.
        EXPECT_FALSE(onboardingOf(*menu).isVisible());
    }
}

TEST_F(MainMenuTest, ShowMeWithTheOnboardingDialogOpenOnlyRaisesIt) {
    onboardingOf(*menu).show();
    menu->clearOnboardingPending();
    QSignalSpy started(menu.get(), &qvUI::MainMenu::onboardingStarted);
    // With the dialog open, show-me is handled but only raises the dialog: the window stays hidden
    // and onboarding is not started again.
    EXPECT_TRUE(menu->handleSystemMessage(SystemMessages::kShowMeMessage, 0));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(started.count(), 0);
    onboardingOf(*menu).hide();
}

TEST_F(MainMenuTest, ASecondStartShowsTheRunningWindow) {
    // The process id makes the name unique, so test runs in parallel do not receive each other's
    // messages.
    const std::string name = "QV_TEST_SHOWME_" + std::to_string(::getpid());
    menu->systemMessages().listen(name);
    ASSERT_TRUE(menu->systemMessages().isReceivingShowMe());
    menu->clearOnboardingPending();
    ASSERT_TRUE(qvFS::postShowMe(name));
    // The message arrives through the event loop, so the check processes events on each poll.
    EXPECT_TRUE(qvTEST::eventually([&] {
        QApplication::processEvents();
        return menu->isVisible();
    }));
}

TEST_F(MainMenuTest, LaunchOnboarding) {
    const struct {
        const char* name;
        bool token, firstUseVariable, firstUse, loaded;
        int started;  // onboardingStarted signals
        bool restarted, dialogShown;
    } cases[] = {
        {"signed in, not a first run: nothing", true, false, false, false, 0, false, false},
        {"signed in, loaded: nothing", true, false, false, true, 0, false, false},
        {"signed out: the page loads", false, false, false, false, 1, true, false},
        {"QV_FIRSTUSE set: loads for a signed-in account", true, true, false, false, 1, true, false},
        {"first use: loads for a signed-in account", true, false, true, false, 1, true, false},
        // Every showing starts on the onboarding page: one that loaded before is loaded anew.
        {"signed out, page loaded before: the page loads again", false, false, false, true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu.reset();  // one map at a time: the tile connections have fixed names
        menu = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        account.setAPIToken(qvACC::APIToken(c.token ? "token" : ""));
        if (c.firstUseVariable) qputenv("QV_FIRSTUSE", "");  // set, even empty
        menu->setFirstUse(c.firstUse);
        if (c.loaded) {
            onboardingOf(*menu).loadFinished(true);  // the page arrived: the dialog showed itself
            onboardingOf(*menu).hide();
        }
        QSignalSpy started(menu.get(), &qvUI::MainMenu::onboardingStarted);
        // Saved so that, when no restart is expected, the test can check that launchOnboarding
        // left the dialog's state as it was.
        const int stateBefore = onboardingOf(*menu).state();
        menu->launchOnboarding();
        EXPECT_EQ(started.count(), c.started);
        // A dialog whose page has never loaded reports loading, whether or not it was restarted. A
        // loaded one reports loading only after a restart.
        EXPECT_EQ(onboardingOf(*menu).isLoading(), c.restarted || !c.loaded);
        if (!c.restarted) EXPECT_EQ(stateBefore, onboardingOf(*menu).state());
        EXPECT_EQ(onboardingOf(*menu).isVisible(), c.dialogShown);
        if (c.restarted) {
            menu->launchOnboarding();  // before the page arrived: the load restarts again
            EXPECT_EQ(started.count(), 2);
        }
        onboardingOf(*menu).hide();
        // Removed so the next case starts without the variable.
        qunsetenv("QV_FIRSTUSE");
    }
}

TEST_F(MainMenuTest, OnboardingOutcomes) {
    qputenv("QV_TESTING", "1");
    qvTEST::LogCapture log;
    // Records the window's signals in the order they are emitted.
    QStringList order;
    for (auto signal : {&qvUI::MainMenu::cancelled, &qvUI::MainMenu::onboardingFinished}) {
        // The member pointer is captured by value and compared, to label the entry.
        QObject::connect(menu.get(), signal, [&order, signal] {
            order << (signal == &qvUI::MainMenu::cancelled ? "cancelled" : "finished");
        });
    }
    QObject::connect(menu.get(), &qvUI::MainMenu::authenticated,
                     [&order](QString id, QString token) { order << "authenticated " + id + " " + token; });

    // A sign-in emits authenticated, then finished. Only the subscriber ID is logged.
    emit onboardingOf(*menu).authenticated("subscriber@example.org", "secret-token");
    EXPECT_EQ(order, QStringList({"authenticated subscriber@example.org secret-token", "finished"}));
    EXPECT_TRUE(log.anyMessageContains("Onboarding finished, subscriber ID = subscriber@example.org"));
    EXPECT_FALSE(log.anyMessageContains("secret-token")) << "the API token never reaches the log";

    order.clear();
    // Both the cancelled signal and a reject give cancelled followed by finished, so the list
    // holds the pair twice.
    emit onboardingOf(*menu).cancelled();
    onboardingOf(*menu).reject();
    EXPECT_EQ(order, QStringList({"cancelled", "finished", "cancelled", "finished"}));

    order.clear();
    // Calls QDialog::accept directly, bypassing any override in the dialog. An accept gives
    // finished alone, without cancelled.
    onboardingOf(*menu).QDialog::accept();
    EXPECT_EQ(order, QStringList({"finished"})) << "the tray icon comes back with the window";
    EXPECT_TRUE(menu->isVisible()) << "a finished onboarding brings the window up";

    QSignalSpy started(menu.get(), &qvUI::MainMenu::onboardingStarted);
    // A `loaded` signal from the dialog is passed on as onboardingStarted.
    emit onboardingOf(*menu).loaded();
    EXPECT_EQ(started.count(), 1);
}

TEST_F(MainMenuTest, StopOnboardingOnlyStopsTheLoad) {
    menu->launchOnboarding();
    menu->stopOnboarding();
    EXPECT_TRUE(onboardingOf(*menu).isLoading());
    EXPECT_FALSE(onboardingOf(*menu).isVisible());
}

}  // namespace
