#pragma once
// The real application object (qvUIApplicationDecisionsTestSupport.h, the VPN controller played)
// signed in by its own sign-in flow against the web API's HTTPS stand-in (the account routes and
// a region list), on the part's X server with a real notification area (trayer), its links going
// to the client's own opener. For parts declared XVFB, one test a process: the stand-in must be
// the first CA of the process, and the first application object a process destroys stops the
// task pool that its requests run on for good. GUI thread only.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <memory>
#include <string>
#include <vector>

#include "qvACCVPNAccountsContainer.h"
#include "qvAPIHosts.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIApplicationDecisionsTestSupport.h"
#include "qvUIExternalLinks.h"
#include "qvUIRealClicks.h"
#include "qvUISavedAccount.h"

namespace qvUITest {

// A label's rich text as the person reads it.
inline std::string plain(const QString& richText) {
    return QTextDocumentFragment::fromHtml(richText).toPlainText().toStdString();
}

// The usage answer of a plan, 6000 bytes used: a "data_limit" (MB) of 0 is unlimited.
inline qvTEST::HttpReply usageOfPlan(const std::string& name, int dataLimit, bool upgradable = true) {
    return qvTEST::accountReply(
        R"({"cycle_start": "2026-12-01", "cycle_end": "2026-12-31", "cycle_up": 1000, "cycle_down": 5000,
            "lifetime_up": 7000, "lifetime_down": 90000,
            "plan_summary": {"plan_name": ")" + name + R"(", "data_limit": )" + std::to_string(dataLimit) +
        R"(, "data_limit_unit": "MB"}, "subscriber_usage_refresh": 120, "is_rewardable": true,
            "is_upgradable": )" + std::string(upgradable ? "true" : "false") +
        R"(, "is_marketable": false, "has_recurring_data": true, "enforce_edge_access": false})");
}

class SignedInClientFixture : public ApplicationFixture {
protected:
    void SetUp() override {
        QV_REQUIRE_DESKTOP();
        QV_REQUIRE_PRIVATE_NETWORK();
        server = &qvTEST::webAPIStandIn();  // before the client adds a CA of its own
        serveTheWebAPI();
        apiHost.set(server->httpsHost());
        qvAPI::setCurrentHost("");
        ApplicationFixture::SetUp();
        log = std::make_unique<qvTEST::LogCapture>();  // the client's start configured the logging anew
        area = std::make_unique<NotificationArea>();
        ASSERT_TRUE(area->ready());
        qvUI::installLinkOpener();  // the client's own, in place of the test program's recorder
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        area.reset();
        QToolTip::hideText();
        QObject* recorder = qvTEST::makeUrlRecorder();
        recorder->setParent(qApp);
        for (const char* scheme : {"http", "https", "file", "mailto"}) QDesktopServices::setUrlHandler(scheme, recorder, "open");
        if (server != nullptr) server->releaseStalled();
        qvAPI::setCurrentHost("");
    }

    // A fresh application object, as a new start of the client: the web API served anew, what it
    // received forgotten, the client's log captured anew.
    void newStart() {
        restart();
        log = std::make_unique<qvTEST::LogCapture>();
        serveTheWebAPI();
        server->clearRequests();
    }

    void serveTheWebAPI() {
        qvTEST::serveAccountRoutes(*server);
        server->setReply(qvTEST::kGeoListPath, qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}})));
    }

    // A start with a saved account that has a session: the client signs it in by itself (a
    // device login), and the usage of the sign-in is drawn (the tray's "Upgrade now" of the
    // stand-in's free plan). Then the VPN is connected.
    void startSignedInAndConnect() {
        qvACC::VPN::AccountsContainer saved;
        saved.setLatestLoggedIn(savedAccount("alice@example.com", "stored-session", "DEV-7", "DE"));
        startSignedInAndConnect(saved);
    }
    // The same with the list the service keeps, whose latest account has a session.
    void startSignedInAndConnect(const qvACC::VPN::AccountsContainer& saved) {
        emit app().reachability.connectionAvailable();
        ASSERT_TRUE(app().logins.isLoggedOut());
        app().onAccountsRestored(saved);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, 20000)) << trace();
        ASSERT_TRUE(QTest::qWaitFor([&] { return entry(app().menu.menu(), "Upgrade now") != nullptr; }, 20000));
        connectAfterSignIn();
    }

    // The sign-in page shown: the user types the e-mail address and the password and clicks
    // SIGN IN. Then the VPN is connected.
    void signInOnThePageAndConnect() {
        Ui_qvUIMainMenu* form = app().mainMenu.ui;
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->login_signin_btn->isVisible() && form->login_signin_btn->isEnabled(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        form->email_edit->clear();
        QTest::keyClicks(form->email_edit, "alice@example.com");
        form->password_edit->clear();
        QTest::keyClicks(form->password_edit, "secret");
        click(form->login_signin_btn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedIn(); }, 20000))
            << plain(form->login_status->text()) << "\n" << trace();
        connectAfterSignIn();
    }

    // The window shown on the free plan's pages (the stand-in's plan), its tab bar in view.
    void showTheWindowOnTheFreePlan() {
        app().mainMenu.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.ui->free_usage->isVisible(); }, 20000)) << trace();
    }

    void connectAfterSignIn() {
        connectNow();
        (void)popupTitles();  // the pop-ups of the sign-in have had their time
        popups.clear();
        calls.clear();
    }

    static QAction* entry(QMenu* menu, const QString& text) {
        if (menu == nullptr) return nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->text() == text) return action;
        }
        return nullptr;
    }

    // Right-clicks the tray icon and clicks through the menus to the entry.
    void clickTrayEntry(const std::vector<QString>& path) {
        QMenu* trayMenu = app().menu.menu();
        bool opened = false;
        const auto watch = QObject::connect(trayMenu, &QMenu::aboutToShow, [&opened] { opened = true; });
        std::vector<MenuStep> steps;
        steps.push_back({[trayMenu] { return trayMenu; }, path[0]});
        for (size_t i = 1; i < path.size(); ++i) {
            const QString parent = path[i - 1];
            steps.push_back({[trayMenu, parent] { return submenu(trayMenu, parent); }, path[i]});
        }
        clickThroughMenus(&app().mainMenu, steps);
        ASSERT_TRUE(area->waitForIcon());
        EXPECT_TRUE(area->clickIcon(kRightButton, [&opened] { return opened; }));
        QObject::disconnect(watch);
    }

    // The requests the web API received for one path ("/v2/subscriber_usage").
    size_t requestsTo(const std::string& path) {
        size_t count = 0;
        for (const qvTEST::RecordedRequest& request : server->requests()) count += request.path == path;
        return count;
    }

    // How often the client logged the line (logger "ui").
    size_t logged(const std::string& line) {
        size_t count = 0;
        for (const std::string& message : log->messages("ui")) count += message == line;
        return count;
    }
    // The usage answers the client dropped as older than the one it had drawn.
    size_t olderUsageAnswersDropped() { return logged("An older usage answer than the one shown is dropped."); }

    // The texts of the tray menu's entries that show; with `rightClick`, as the user sees them on
    // a right click on the tray icon.
    std::vector<std::string> trayEntries(bool rightClick = true) {
        QMenu* trayMenu = app().menu.menu();
        if (rightClick) {
            EXPECT_TRUE(area->waitForIcon());
            EXPECT_TRUE(area->clickIcon(kRightButton, [trayMenu] { return trayMenu->isVisible(); }));
        }
        std::vector<std::string> shown;
        for (QAction* action : trayMenu->actions()) {
            if (action->isVisible() && !action->isSeparator()) shown.push_back(action->text().toStdString());
        }
        trayMenu->hide();
        return shown;
    }

    // The pop-ups shown so far (their time made up), as titles and plain details.
    std::vector<std::string> shownPopups() {
        std::vector<std::string> shown;
        for (const std::string& title : popupTitles()) shown.push_back(title);
        for (size_t i = 0; i < popups.size(); ++i) shown[i] += ": " + plain(QString::fromStdString(popups[i].details));
        return shown;
    }

    // What the client logged, for a failure's message.
    std::string trace() const {
        std::string all;
        for (const qvTEST::LogRecord& record : log->records()) all += record.logger + " " + record.message + "\n";
        return all;
    }

    std::unique_ptr<qvTEST::LogCapture> log;  // what the client logs
    qvTEST::HttpStandIn* server = nullptr;
    qvTEST::ScopedEnvironment apiHost{"QV_API_HOST"};
    qvTEST::ScopedEnvironment onboarding{"QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding"};
    std::unique_ptr<NotificationArea> area;
};

}  // namespace qvUITest
