#pragma once
// What the main window's tests share: a window over a test account, and helpers to show it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "qvACCVPNAccount.h"
#include "qvTESTQt.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace qvUITest {

// A window per test. The onboarding page is a closed port on loopback: a load starts and stays
// under way until the event loop learns it failed, and nothing leaves the machine.
class MainMenuTest : public ::testing::Test {
protected:
    MainMenuTest() {
        qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
        qunsetenv("QV_FIRSTUSE");
        qunsetenv("QV_TESTING");
        menu = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        ui = menu->ui;
    }
    ~MainMenuTest() override {
        menu.reset();
        qunsetenv("QV_ONBOARDING_URL");
        qunsetenv("QV_FIRSTUSE");
        qunsetenv("QV_TESTING");
    }

    void showWindow() {
        menu->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    }
    // The main stack on menuPage with one plan page in front.
    void showPlan(QWidget* plan) {
        ui->stackedWidget->setCurrentWidget(ui->menuPage);
        ui->plan_menus->setCurrentWidget(plan);
    }

    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    std::unique_ptr<qvUI::MainMenu> menu;
    Ui_qvUIMainMenu* ui = nullptr;
};

}  // namespace qvUITest
