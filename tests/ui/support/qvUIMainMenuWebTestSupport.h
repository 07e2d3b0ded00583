#pragma once
// What the tests of the main window's web flows share: a shown window over a signed-in account
// whose requests go to the HTTPS stand-in of the web API (every account route answering), the
// opened links cleared, and helpers to read what the stand-in received.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIMainMenu.h"
#include "qvUISettle.h"
#include "ui_qvUIMainMenu.h"

namespace qvUITest {

class MainMenuWebTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        qvTEST::WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
        account.setAPIToken(qvACC::APIToken("window-token"));
        account.setSubscriberID(qvACC::SubscriberID("me@example.com"));
        account.setDevice(qvACC::Device(qvACC::DeviceID("DEV-7"), qvACC::Password("pw-7")));
        session.begin(account);
        menu = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        ui = menu->ui;
        ui->stackedWidget->setCurrentWidget(ui->menuPage);
        ui->plan_menus->setCurrentWidget(ui->free_plans);
        menu->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        qvTEST::clearOpenedUrls();
    }
    void TearDown() override {
        menu.reset();
        qunsetenv("QV_ONBOARDING_URL");
        qvTEST::WebAPITest::TearDown();
    }

    // The requests the stand-in received for one path ("/v2/send_sms").
    std::vector<qvTEST::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<qvTEST::RecordedRequest> seen;
        for (const auto& request : server->requests()) {
            if (request.path == path) seen.push_back(request);
        }
        return seen;
    }
    // The value of a form field of a recorded request ("" when absent), and whether it was sent.
    static std::string field(const qvTEST::RecordedRequest& request, const std::string& name) {
        for (const auto& f : request.fields) {
            if (f.first == name) return f.second;
        }
        return std::string();
    }
    static bool hasField(const qvTEST::RecordedRequest& request, const std::string& name) {
        for (const auto& f : request.fields) {
            if (f.first == name) return true;
        }
        return false;
    }
    // An API error reply with a session error code: the window raises invalidAPISession, which
    // tells a test that the failed request's completion has run.
    static qvTEST::HttpReply sessionErrorReply() {
        qvTEST::HttpReply reply;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = R"({"return_code": {"20": "Session expired"}})";
        return reply;
    }
    QString rewardPage() const { return ui->free_reward_stackedWidget->currentWidget()->objectName(); }
    QString freePage() const { return ui->free_stackedWidget->currentWidget()->objectName(); }

    qvACC::VPN::Account account;
    qvUI::AccountSession session;  // the account signed in
    std::unique_ptr<qvUI::MainMenu> menu;
    Ui_qvUIMainMenu* ui = nullptr;
};

}  // namespace qvUITest
