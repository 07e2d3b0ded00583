// The account-creation controller against the HTTPS stand-in, on a window holding the main
// window's form: one request per click however often start ran, the new account stored beside the
// saved one, the 5 s wait (timer injected), failures on the page, cancel and the plain signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "qvACCVPNAccountsContainer.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIAccountPagesTestSupport.h"
#include "qvUIFakeTimer.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIRegisterController.h"

namespace {

class RegisterControllerTest : public qvTEST::WebAPITest {
protected:
    // The base set-up runs first so that server exists before the account routes are added. The
    // timer is moved into the controller, which then owns it. credentials keeps a raw pointer so
    // tests can read active and interval and call fire. The pointer stays valid only while
    // controller lives.
    void SetUp() override {
        qvTEST::WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        auto timer = std::make_unique<qvTEST::FakeOneShotTimer>();
        credentials = timer.get();
        controller = std::make_unique<qvUI::RegisterController>(&accounts, &notifications, nullptr, std::move(timer));
        // The list as the application holds it, restored from the service's copy by assignment
        // (it follows none of its accounts' own changes): an account of the machine, signed out.
        auto saved = std::make_shared<qvACC::VPN::Account>();
        saved->setSubscriberID(qvACC::SubscriberID("saved@example.com"));
        saved->setDevice(qvACC::Device(qvACC::DeviceID("DEV-7"), qvACC::Password("pw-7")));
        saved->setRegionCountryCode(qvACC::RegionCountryCode("DE"));
        // The change handler is connected only after the assignment, so listChanges counts just
        // what the controller does during a test. That is why failure tests can expect zero.
        accounts = qvACC::VPN::AccountsContainer(qvACC::VPN::AccountsContainer(saved));
        accounts.connectChanged([this](bool) { ++listChanges; });
    }

    std::shared_ptr<qvACC::VPN::Account> latest() const { return accounts.latestLoggedIn(); }

    // A valid address and two equal six-character passwords pass the dialog's checks, so the click
    // goes on to a request. Clicking the button with QTest also exercises its connection, not just
    // a slot.
    void fillAndCreate() {
        form.register_email_edit->setText("new@example.com");
        form.register_password1_edit->setText("secret");
        form.register_password2_edit->setText("secret");
        QTest::mouseClick(form.register_signup_btn, Qt::LeftButton);
    }

    qvTEST::AccountPagesWindow host;
    Ui_qvUIMainMenu& form = host.form;
    qvACC::VPN::AccountsContainer accounts;
    int listChanges = 0;  // what the application saves on
    // The notification manager gets its own timer, separate from the one the controller waits on.
    qvUI::NotificationManager notifications{std::make_unique<qvTEST::FakeOneShotTimer>()};
    qvTEST::FakeOneShotTimer* credentials = nullptr;
    std::unique_ptr<qvUI::RegisterController> controller;
};

// start runs twice here. If that doubled the connections, one click would send four requests
// instead of the two checked below.
TEST_F(RegisterControllerTest, TwoStartsAndOneClickSendOneRequestAndSucceedAfterTheWait) {
    controller->start(host.pages());
    controller->start(host.pages());
    QSignalSpy successful(controller.get(), &qvUI::RegisterController::successful);
    QSignalSpy signoutEmail(controller.get(), &qvUI::RegisterController::setSignoutEmail);
    qvTEST::LogCapture log;
    fillAndCreate();
    EXPECT_EQ(form.register_signup_btn->text(), "Creating account...");
    EXPECT_FALSE(form.register_signin_btn->isEnabled());

    // settle lets the event loop run until the controller arms its wait timer, here with a 5000 ms
    // interval. successful must stay silent until that timer fires.
    ASSERT_TRUE(qvTEST::settle([&] { return credentials->active; }));
    EXPECT_EQ(credentials->interval, 5000);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v2/register_subscriber");
    EXPECT_EQ(requests[1].path, "/v2/register_device");
    // The display name is empty here, so no display_name field may appear in the subscriber
    // request.
    for (const auto& field : requests[0].fields) {
        EXPECT_NE(field.first, "display_name");  // empty: not sent
    }
    EXPECT_EQ(latest()->subscriberID().text(), "new@example.com");
    EXPECT_EQ(latest()->device().id().text(), "DEV-0001");
    EXPECT_EQ(latest()->apiToken().text(), qvTEST::kReplyToken);
    // The new account gets an empty region code rather than the saved account's "DE". The saved
    // entry keeps its own device.
    EXPECT_EQ(latest()->regionCountryCode().text(), "") << "a new account has the automatic region, not the saved one's";
    EXPECT_GE(listChanges, 1) << "the new account never reaches the saved list";
    ASSERT_TRUE(accounts.contains(qvACC::SubscriberID("saved@example.com"))) << "the saved account's entry stays";
    EXPECT_EQ(accounts.accountFor(qvACC::SubscriberID("saved@example.com"))->device().id().text(), "DEV-7");
    EXPECT_EQ(successful.count(), 0);

    // Firing the timer by hand ends the wait. Only then do successful and setSignoutEmail emit,
    // the page turns to the menu and the buttons are restored.
    credentials->fire();
    EXPECT_EQ(successful.count(), 1);
    EXPECT_EQ(signoutEmail.count(), 1);
    EXPECT_EQ(host.currentPage(), "menuPage");
    EXPECT_EQ(form.register_signup_btn->text(), "CREATE ACCOUNT");
    EXPECT_TRUE(form.register_signin_btn->isEnabled());
    // The log must contain neither the device password from the reply nor the password digest.
    EXPECT_FALSE(log.anyMessageContains("dev-secret-1"));
    EXPECT_FALSE(log.anyMessageContains(qvTEST::digestOf("secret")));
}

// Return code 601 becomes the in-use message, shown as plain text. Only the subscriber request is
// made, the wait timer is never armed, and the list and its latest account are untouched.
TEST_F(RegisterControllerTest, AnAddressInUseShowsItsTextAndLeavesTheAccount) {
    qvTEST::HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = R"({"return_code": {"601": "in use"}})";
    server->setReply("/v2/register_subscriber", reply);
    controller->start(host.pages());
    host.window.show();
    fillAndCreate();

    ASSERT_TRUE(qvTEST::settle([&] { return form.register_signup_btn->isEnabled(); }));
    EXPECT_EQ(form.register_status->text(), "This email is in use by another account. Please try again.");
    EXPECT_EQ(form.register_status->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.register_signup_btn->text(), "CREATE ACCOUNT");
    EXPECT_EQ(latest()->subscriberID().text(), "saved@example.com");
    EXPECT_EQ(listChanges, 0);
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_FALSE(credentials->active);
}

// The window is never shown, so the error goes to a pop-up as well as to the page. The earlier
// notice, shown for 1000 ms, must be hidden by the new one.
TEST_F(RegisterControllerTest, WithTheWindowHiddenAPopUpReplacesEarlierOnes) {
    qvTEST::HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = R"({"return_code": {"601": "in use"}})";
    server->setReply("/v2/register_subscriber", reply);
    const auto earlier = qvUI::NotificationWidget::create("Earlier notice", "details", 1);
    notifications.show(earlier, 1000);
    ASSERT_TRUE(earlier->isVisible());
    controller->start(host.pages());
    fillAndCreate();

    ASSERT_TRUE(qvTEST::settle([&] { return form.register_signup_btn->isEnabled(); }));
    EXPECT_FALSE(earlier->isVisible());
    const QStringList texts = qvTEST::popUpTexts();
    EXPECT_TRUE(texts.contains("Create account error")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.join("|").contains("This email is in use by another account.")) << texts.join("|").toStdString();
    EXPECT_EQ(form.register_status->text(), "This email is in use by another account. Please try again.");
}

// The subscriber request succeeds but the device request returns HTTP 500. Nothing is stored: the
// new address is absent, the saved account stays latest with no token, and listChanges stays zero.
TEST_F(RegisterControllerTest, AFailedDeviceRegistrationStoresNothing) {
    server->setReply("/v2/register_device", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    controller->start(host.pages());
    host.window.show();
    fillAndCreate();

    ASSERT_TRUE(qvTEST::settle([&] { return form.register_signup_btn->isEnabled(); }));
    EXPECT_EQ(form.register_status->text(), "HTTP error: (HTTP500).");
    EXPECT_EQ(latest()->subscriberID().text(), "saved@example.com");
    EXPECT_TRUE(latest()->apiToken().text().empty());
    EXPECT_FALSE(accounts.contains(qvACC::SubscriberID("new@example.com")));
    EXPECT_EQ(listChanges, 0);
}

// The sign-in button emits loginUser and switches to the sign-in page. reconnected emits online
// and must not emit aborted.
TEST_F(RegisterControllerTest, SignInInsteadAsksForSignInAndReconnectedSaysOnline) {
    controller->start(host.pages());
    QSignalSpy aborted(controller.get(), &qvUI::RegisterController::aborted);
    QSignalSpy loginUser(controller.get(), &qvUI::RegisterController::loginUser);
    QSignalSpy online(controller.get(), &qvUI::RegisterController::online);
    form.register_signin_btn->click();
    EXPECT_EQ(loginUser.count(), 1);
    EXPECT_EQ(host.currentPage(), "loginPage");
    controller->reconnected();
    EXPECT_EQ(online.count(), 1);
    EXPECT_EQ(aborted.count(), 0);
}

}  // namespace
