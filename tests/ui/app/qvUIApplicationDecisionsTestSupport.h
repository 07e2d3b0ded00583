#pragma once
// The real client application object (qvUI::Application::Impl, started as the client starts it,
// without the link to the service) for tests of its decisions and reactions, with its outside
// world played by the test (qvUI::ApplicationDecisionSeams):
//   calls          the VPN connection controller's operations, in order: "start <region or ->
//                  given|last", "stop", "cancel", "restart" (only when playController is true;
//                  otherwise the application's real controller runs, linked to a service on
//                  a port by linkToService, and beforeCancel runs ahead of each of its cancels)
//   overAllowance  the data allowance's answer
//   processes, windows  the torrent detector's process table and top-level windows; its check
//                  runs when the test says (checkTorrents), its list timer never fires
//   popups         every pop-up as it reaches the screen, with its picture and display time
//   boxes          every modal box, with its text (whileBoxIsUp runs while it is up)
// The account machine is moved by the signals that move it in the client; signIn() brings it to
// LoggedIn with a device and the given region. GUI thread only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStateMachine>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvACCDevice.h"
#include "qvACCRegionCountryCode.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvNETInternetConnectionNotifier.h"
#include "qvTESTEventually.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTTempFolder.h"
#include "qvUIApplicationImpl.h"
#include "qvUIFakeMachine.h"
#include "qvUIFakeTimer.h"
#include "qvUINotificationWidget.h"
#include "ui_qvUIMainMenu.h"

namespace qvUITest {

struct Popup {
    std::string title;
    std::string details;
    bool red = false;
    int ms = 0;
};

// The notification manager's display timer: records the pop-up on screen each time it starts,
// and fires only when told to.
class PopupRecorder : public qvUI::OneShotTimer {
public:
    explicit PopupRecorder(std::vector<Popup>& out) : out_(out) {}
    void start(int ms, const Callback& onTimeout) override {
        active_ = true;
        callback_ = onTimeout;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!dynamic_cast<qvUI::NotificationWidget::Impl*>(window) || !window->isVisible()) continue;
            if (std::find(seen_.begin(), seen_.end(), window) != seen_.end()) continue;  // still closing
            seen_.erase(std::remove(seen_.begin(), seen_.end(), nullptr), seen_.end());
            seen_.push_back(window);
            Popup popup;
            popup.ms = ms;
            if (auto* header = window->findChild<QLabel*>("m_headerLabel")) popup.title = header->text().toStdString();
            if (auto* details = window->findChild<QLabel*>("m_detailsLabel")) popup.details = details->text().toStdString();
            if (auto* picture = window->findChild<QWidget*>("m_container"))
                popup.red = picture->styleSheet().contains("notification-red");
            out_.push_back(popup);
        }
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void fire() {
        active_ = false;
        const Callback callback = callback_;
        if (callback) callback();
    }

private:
    std::vector<Popup>& out_;
    std::vector<QPointer<QWidget>> seen_;  // the frames recorded, while they exist
    bool active_ = false;
    Callback callback_;
};

class ApplicationFixture : public ::testing::Test {
public:
    using Impl = qvUI::Application::Impl;

    Impl& app() { return *app_; }

    void SetUp() override { make(); }
    void TearDown() override { endApp(); }

    // A fresh application object (the settings stay).
    void restart() {
        endApp();
        calls.clear();
        popups.clear();
        processes->names.clear();
        windows->classes.clear();
        overAllowance = false;
        make();
    }

    // Initial -> LoggedOut -> SigningIn -> LoggedIn, the account a subscriber's with a device and the region.
    void signIn(const std::string& region) {
        app().account.setSubscriberID(qvACC::SubscriberID("alice@example.com"));
        app().account.setDevice(qvACC::Device(qvACC::DeviceID("device-1"), qvACC::Password("device-password")));
        app().account.setRegionCountryCode(qvACC::RegionCountryCode(region));
        emit app().reachability.connectionAvailable();
        ASSERT_TRUE(app().logins.isLoggedOut());
        emit app().accountsChanged();
        ASSERT_TRUE(app().logins.isSigningIn());
        emit app().loginController.successful();
        ASSERT_TRUE(app().logins.isLoggedIn());
        calls.clear();
        popups.clear();
    }

    // A start the controller reports connected.
    void connectNow() {
        app().startVPN();
        emit app().vpn.connected();
        ASSERT_TRUE(app().connections.isConnected());
        calls.clear();
    }

    // The real controller's link to a service on the port (the client's own IPC thread).
    void linkToService(unsigned short port) {
        app().messageClient.connect(port);
        app().ipcThread.reset(new std::thread([this] { app().io.run(); }));
    }

    void sleep() { emit app().mainMenu.sleep(); }
    void wake() { emit app().mainMenu.wake(); }

    std::string stateName() {
        const auto& c = app().connections;
        if (c.isDisconnected()) return "Disconnected";
        if (c.isConnecting()) return "Connecting";
        if (c.isReconnecting()) return "Reconnecting";
        if (c.isConnected()) return "Connected";
        if (c.isDisconnecting()) return "Disconnecting";
        if (c.isNoInternet()) return "NoInternet";
        if (c.isHotspot()) return "Hotspot";
        if (c.isWaitingForProxyAuth()) return "WaitingForProxyAuth";
        return c.machine()->configuration().isEmpty() ? "(not started)" : "Cancelling";
    }

    // The titles of every pop-up shown so far, the queued ones shown first (their time is up).
    std::vector<std::string> popupTitles() {
        while (popupTimer_ && popupTimer_->isActive()) popupTimer_->fire();
        std::vector<std::string> titles;
        for (const Popup& popup : popups) titles.push_back(popup.title);
        return titles;
    }
    void firePopupTimer() {
        if (popupTimer_ && popupTimer_->isActive()) popupTimer_->fire();
    }

    // The torrent detector's periodic check, once it has been started: one check now.
    void checkTorrents() {
        ASSERT_TRUE(torrentCheckTimer_ != nullptr && torrentCheckTimer_->isActive()) << "the check has not started";
        torrentCheckTimer_->fire();
    }

    QString stripHeader() { return app().mainMenu.findChild<QLabel*>("notification_header_text")->text(); }

    std::vector<std::string> calls;
    std::vector<Popup> popups;
    std::vector<std::string> boxes;      // the titles of the modal boxes, in order
    std::vector<std::string> boxTexts;   // and their texts
    // Runs while a box is up (the real box runs the event loop until it is closed).
    std::function<void()> whileBoxIsUp;
    bool overAllowance = false;
    bool playController = true;
    std::function<void()> beforeCancel;
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();

protected:
    void make() {
        qvUI::ApplicationEnvironment outside;
        outside.criticalBox = [this](const QString& title, const QString& text) {
            boxes.push_back(title.toStdString());
            boxTexts.push_back(text.toStdString());
            if (whileBoxIsUp) whileBoxIsUp();
        };
        outside.runTrayTool = [] {};
        outside.reachability.notifier = [] {
            return std::make_shared<qvNET::InternetConnectionNotifier>(std::make_shared<FakeNetworkSystem>(FakeNetworkSystem::Silent));
        };
        if (playController) {
            outside.decisions.start = [this](const qvACC::Device&, const qvACC::RegionCountryCode* region, bool given) {
                calls.push_back("start " + (region ? region->text() : std::string("-")) + (given ? " given" : " last"));
            };
            outside.decisions.stop = [this] { calls.push_back("stop"); };
            outside.decisions.cancel = [this] { calls.push_back("cancel"); };
            outside.decisions.restart = [this] { calls.push_back("restart"); };
        } else {
            outside.decisions.cancel = [this] {
                if (beforeCancel) beforeCancel();
                app_->vpn.cancel();
            };
        }
        outside.decisions.overAllowance = [this] { return overAllowance; };
        outside.decisions.torrentDetector = [this] {
            qvUI::BTCheckerController::Seams seams;
            seams.processes = processes;
            seams.windows = windows;
            auto checkTimer = std::make_unique<qvTEST::FakeOneShotTimer>();
            torrentCheckTimer_ = checkTimer.get();
            seams.checkTimer = std::move(checkTimer);
            seams.listTimer = std::make_unique<qvTEST::FakeOneShotTimer>();
            return seams;
        };
        outside.decisions.notificationTimer = [this] {
            auto timer = std::make_unique<PopupRecorder>(popups);
            popupTimer_ = timer.get();
            return timer;
        };
        app_ = std::make_unique<Impl>(outside);
        app_->ipcStarted = true;  // no link to the service
        int argc = 1;
        char name[] = "qvUIApplicationDecisionsTest";
        char* argv[] = {name, nullptr};
        app_->initApp(argc, argv);
        app_->reachability.stop();  // the verdicts come from the test
        ASSERT_TRUE(QTest::qWaitFor([this] { return app_->connections.isDisconnected() && app_->logins.isInitial(); }));
    }

    // The application object goes as a program's end takes it: its tasks end first, then the
    // object and what they read (the program identity among them). A program ends the shared pool
    // in main; a test program keeps it for the next test, so the tasks still out (requests, polls)
    // are cancelled and waited for instead. A task that does not end fails the test. No events are
    // processed meanwhile (no task waits for the GUI thread): what the tasks post back goes with
    // the object, and no slot a test body connected, which may hold its locals, runs after it.
    void endApp() {
        if (!app_) return;
        auto& pool = qvCOR::AsyncTaskThreadPool::instance();
        const bool ended = qvTEST::eventually([&pool] {
            pool.cancelRunning();
            return pool.idle();
        }, std::chrono::seconds(60), std::chrono::milliseconds(20));
        if (!ended) {
            std::string names;
            for (const std::string& name : pool.runningNames()) names += " " + name;
            ADD_FAILURE() << "tasks still running at the application's end:" << names;
        }
        app_.reset();
    }

    qvTEST::TempFolder temp;
    qvTEST::ScopedEnvironment data{"QV_SYSTEM_DATA_FOLDER", (temp.path() / "var").string()};
    qvTEST::ScopedEnvironment probe{"QV_CONNECTIVITY_TEST_HOST", "127.0.0.1:9"};
    PopupRecorder* popupTimer_ = nullptr;  // owned by the application's notification manager
    qvTEST::FakeOneShotTimer* torrentCheckTimer_ = nullptr;  // owned by the application's torrent detector
    std::unique_ptr<Impl> app_;
};

}  // namespace qvUITest
