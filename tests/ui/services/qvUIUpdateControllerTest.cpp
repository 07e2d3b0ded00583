// The update controller over the client's real updater and the web API's HTTPS stand-in: its
// check timer (a stand-in timer, fired at will), what each check answer leads to, the download
// of an offered package, unpacking, the "Update required" box clicked through, and the pop-up,
// strip and settings icon of an update ready.
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "qvACCVPNAccount.h"
#include "qvCORAsyncTask.h"
#include "qvTESTQt.h"
#include "qvUIFakeTimer.h"
#include "qvUIInAppNotifyController.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUISettings.h"
#include "qvUIUpdateController.h"
#include "qvUPTestSupport.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdater.h"
#include "qvUPVPNUpdaterFolder.h"
#include "ui_qvUIMainMenu.h"

namespace {

namespace fs = boost::filesystem;
using qvUP::VPN::Signals::UnarchiveStatusTypes;

constexpr int kOneMinute = 60000;
constexpr int kEightHours = 28800000;

class UpdateControllerTest : public qvUPTest::UpdateServerTest {
protected:
    void SetUp() override {
        UpdateServerTest::SetUp();
        info().setPath(qvAI::kApplicationCachePath, temp.path() / "cache");
        auto timer = std::make_unique<qvTEST::FakeOneShotTimer>();
        timer_ = timer.get();
        controller = std::make_unique<qvUI::UpdateController>(account, nullptr, nullptr, nullptr, nullptr, std::move(timer));
        controller->updater().setDatafile(datafile);
        ready = std::make_unique<QSignalSpy>(controller.get(), &qvUI::UpdateController::updateReady);
        must = std::make_unique<QSignalSpy>(controller.get(), &qvUI::UpdateController::mustApplyUpdate);
        declined = std::make_unique<QSignalSpy>(controller.get(), &qvUI::UpdateController::declinedMandatoryUpdate);
        errors = std::make_unique<QSignalSpy>(controller.get(), &qvUI::UpdateController::updateError);
        started = std::make_unique<QSignalSpy>(controller.get(), &qvUI::UpdateController::updateStarted);
        package = qvUPTest::package(temp.path() / "installer-ran", temp.path() / "monitor-ran");
    }
    void TearDown() override {
        server->releaseStalled();
        controller.reset();
    }

    // Runs the GUI thread's loop until the timer was started `count` times in all.
    bool timerStarts(int count) {
        return QTest::qWaitFor([&] { return timer_->starts >= count; }, 20000);
    }
    // Fires the check timer (a real check against the stand-in) and waits for the timer's restart.
    void checkOnce() {
        const int before = timer_->starts;
        timer_->fire();
        ASSERT_TRUE(timerStarts(before + 1));
    }
    // An offered package, checked and downloaded by the controller.
    void download(const std::string& priority = "required") {
        qvUPTest::offerUpdate(*server, "3.14.0", package, priority);
        servePackage("/p/update.zip", package);
        controller->startTimer();
        checkOnce();
        ASSERT_TRUE(controller->updater().isDownloadComplete());
    }
    void clearSpies() {
        for (QSignalSpy* spy : {ready.get(), must.get(), declined.get(), errors.get(), started.get()}) spy->clear();
    }

    qvACC::VPN::Account account;
    qvTEST::FakeOneShotTimer* timer_ = nullptr;
    std::unique_ptr<qvUI::UpdateController> controller;
    std::unique_ptr<QSignalSpy> ready, must, declined, errors, started;
    std::string package;
};

TEST_F(UpdateControllerTest, FirstCheckAfterOneMinuteThenEightHoursAfterEachCheck) {
    qvUPTest::offerNoUpdate(*server);
    controller->startTimer();
    EXPECT_EQ(timer_->interval, kOneMinute);
    controller->startTimer();  // already running: nothing changes
    EXPECT_EQ(timer_->starts, 1);

    checkOnce();
    EXPECT_EQ(timer_->interval, kEightHours);
    checkOnce();
    EXPECT_EQ(timer_->interval, kEightHours);
    int checks = 0;
    for (const auto& request : server->requests()) checks += request.path == "/v2/update" ? 1 : 0;
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(ready->count() + must->count() + errors->count(), 0);
}

// What each (download complete, available, mandatory) answer leads to when no download runs.
TEST_F(UpdateControllerTest, CheckAnswerTable) {
    struct Row {
        bool complete, available, mandatory;
        int ready, must;
    };
    const Row rows[] = {
        {true, false, false, 1, 0}, {true, false, true, 1, 1}, {true, true, true, 1, 1},
        {false, false, false, 0, 0}, {false, false, true, 0, 0},
    };
    controller->startTimer();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.complete << row.available << row.mandatory);
        clearSpies();
        timer_->stop();
        const int before = timer_->starts;
        controller->updater().updateCheckedSignal()(row.complete, row.available, row.mandatory);
        ASSERT_TRUE(timerStarts(before + 1));
        EXPECT_EQ(timer_->interval, kEightHours);
        EXPECT_EQ(ready->count(), row.ready);
        EXPECT_EQ(must->count(), row.must);
    }
}

// An offered update is downloaded first and announced once complete; a mandatory one asks to be
// applied at that and at every later check.
TEST_F(UpdateControllerTest, AvailableUpdateIsDownloadedThenAnnounced) {
    for (const char* priority : {"required", "forced", "normal"}) {
        SCOPED_TRACE(priority);
        const bool mandatory = std::string(priority) != "normal";
        controller->updater().resetConfig();
        qvUP::VPN::UpdaterFolder::remove();
        server->clearRequests();
        clearSpies();
        timer_->stop();
        download(priority);
        EXPECT_EQ(ready->count(), 1);
        EXPECT_EQ(must->count(), mandatory ? 1 : 0);
        EXPECT_EQ(timer_->interval, kEightHours);

        checkOnce();  // the package is stored: announced again, nothing downloaded again
        EXPECT_EQ(ready->count(), 2);
        EXPECT_EQ(must->count(), mandatory ? 2 : 0);
        int downloads = 0;
        for (const auto& request : server->requests()) downloads += request.path == "/p/update.zip" ? 1 : 0;
        EXPECT_EQ(downloads, 1);
    }
}

// A check cut short by the pool's cancel-all (the VPN events do that) re-arms the timer.
TEST_F(UpdateControllerTest, InterruptedCheckRearmsTheTimer) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    serveUpdateReply(stall);
    controller->startTimer();
    timer_->fire();
    ASSERT_TRUE(QTest::qWaitFor([] {
        for (const auto& request : server->requests()) {
            if (request.path == "/v2/update") return true;
        }
        return false;
    }, 20000));
    EXPECT_FALSE(timer_->active);
    qvCOR::AsyncTask::cancelAllTasks();
    ASSERT_TRUE(timerStarts(2));
    EXPECT_EQ(timer_->interval, kEightHours);
    EXPECT_EQ(ready->count() + must->count(), 0);
    qvUPTest::offerNoUpdate(*server);
    checkOnce();  // and the next check runs
}

TEST_F(UpdateControllerTest, ApplyUnpacksADownloadedPackageAndStopsChecking) {
    controller->applyUpdate();  // nothing downloaded: only a warning
    QTest::qWait(50);
    EXPECT_EQ(started->count() + errors->count(), 0);

    download();
    controller->applyUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->count() == 1; }, 20000));
    EXPECT_FALSE(timer_->active);
    EXPECT_TRUE(fs::exists(qvUP::VPN::Layout::installer(qvUP::VPN::UpdaterFolder::path())));
    EXPECT_EQ(errors->count(), 0);
}

TEST_F(UpdateControllerTest, FailedUnpackClearsTheUpdateAndChecksAgainLater) {
    download();
    timer_->stop();
    const int before = timer_->starts;
    controller->updater().unarchiveStatusSignal()(qvUP::VPN::Signals::VerifyFailed);
    ASSERT_TRUE(timerStarts(before + 1));
    EXPECT_EQ(timer_->interval, kEightHours);
    EXPECT_EQ(errors->count(), 1);
    EXPECT_EQ(started->count(), 0);
    EXPECT_FALSE(fs::exists(qvUP::VPN::UpdaterFolder::path()));
    EXPECT_FALSE(controller->updater().isDownloadComplete());
}

// A failed unpacking's folder is cleared where the updater reports it (a pool thread), not on
// the GUI thread: the window stays responsive however large or slow the folder is. The rest
// (the record cleared, the error, the timer) is the GUI thread's.
TEST_F(UpdateControllerTest, AFailedUnpackIsClearedOffTheGuiThread) {
    download();
    timer_->stop();
    const fs::path left = qvUP::VPN::UpdaterFolder::path() / "update-package.zip";
    fs::create_directories(left.parent_path());
    { std::ofstream(left.string()) << "partial"; }
    std::thread pool([&] { controller->updater().unarchiveStatusSignal()(qvUP::VPN::Signals::UnzipFailed); });
    pool.join();
    EXPECT_FALSE(fs::exists(qvUP::VPN::UpdaterFolder::path())) << "cleared on the reporting thread";
    EXPECT_EQ(errors->count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors->count() == 1; }, 10000));
    EXPECT_FALSE(controller->updater().isDownloadComplete());
}

// The "Update required" box: Close declines (the application quits on that), Apply unpacks once
// the box has closed.
TEST_F(UpdateControllerTest, MandatoryBoxClickedThrough) {
    download();
    const auto click = [](QMessageBox::StandardButton which) {
        return [which](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Apply));
            box->button(which)->click();
        };
    };
    {
        qvTEST::ModalDialogCloser closer(click(QMessageBox::Close));
        controller->showMustApplyUpdate();
        ASSERT_EQ(closer.closed().size(), 1);
        EXPECT_EQ(closer.closed().front(),
                  "QMessageBox: Update required: A critical update of the Quenvar VPN has been downloaded and must be "
                  "installed before continuing to use the Quenvar network.");
        EXPECT_EQ(declined->count(), 1);
        QTest::qWait(50);
        EXPECT_EQ(started->count(), 0);
    }
    {
        qvTEST::ModalDialogCloser closer(click(QMessageBox::Apply));
        controller->showMustApplyUpdate();
        EXPECT_EQ(closer.closed().size(), 1);
        EXPECT_EQ(declined->count(), 1);
        EXPECT_EQ(started->count(), 0);  // not inside the box's handler
        ASSERT_TRUE(QTest::qWaitFor([&] { return started->count() == 1; }, 20000));
    }
}

// An update ready: the pop-up only while the main window is hidden; the strip and the settings
// button's alert icon in both cases.
TEST(UpdateNotificationTest, PopUpOnlyWhileTheWindowIsHidden) {
    qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
    qvACC::VPN::Account account;
    qvUI::Settings settings;
    ASSERT_FALSE(QIcon(":/SettingsAlert.png").pixmap(16).isNull());
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "window visible" : "window hidden");
        qvUI::AccountSession session;
        qvUI::MainMenu window(session, nullptr, &account, nullptr);
        qvUI::InAppNotifyController inApp(&window);
        qvUI::MenuController menu(session, nullptr, nullptr, account, settings, nullptr, nullptr);
        menu.mainMenu = &window;
        auto display = std::make_unique<qvTEST::FakeOneShotTimer>();
        qvTEST::FakeOneShotTimer* displayTimer = display.get();
        qvUI::NotificationManager notifications(std::move(display));
        qvUI::UpdateController controller(account, &notifications, nullptr, &menu, &inApp,
                                          std::make_unique<qvTEST::FakeOneShotTimer>());
        controller.setMainWindow(&window);
        if (visible) {
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        controller.showUpdateNotification();
        QTest::qWait(50);  // the pop-up is built on a later turn of the loop
        EXPECT_EQ(displayTimer->starts, visible ? 0 : 1);
        if (!visible) {
            EXPECT_EQ(displayTimer->interval, 3000);
        }
        EXPECT_EQ(window.ui->notification_header_text->text(), "New update available!");
        EXPECT_EQ(window.ui->settings->icon().pixmap(16).toImage(), QIcon(":/SettingsAlert.png").pixmap(16).toImage());
        notifications.cancelAll();
    }
    qunsetenv("QV_ONBOARDING_URL");
}

}  // namespace
