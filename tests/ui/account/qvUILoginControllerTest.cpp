// The sign-in controller against the HTTPS stand-in of the web API, on a window holding the main
// window's form: the chains from a stored account and from the page, the repairs (codes 9 and
// 20), the 5 s wait for new credentials (timer injected), failure displays, a stalled server.
#include <gtest/gtest.h>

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
#include "qvTESTScopedEnvironment.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIAccountPagesTestSupport.h"
#include "qvUIFakeTimer.h"
#include "qvUILoginController.h"
#include "qvUIMainMenu.h"
#include "qvUINotificationManager.h"

namespace {

using qvACC::VPN::Account;

// A reply with a return_code object whose only key is the code and no data object, so no custom
// message overrides the controller's own text for that code.
qvTEST::HttpReply apiErrorReply(int code) {
    qvTEST::HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = R"({"return_code": {")" + std::to_string(code) + R"(": "refused"}})";
    return reply;
}

// An account as an earlier session leaves it: subscriber, API token and device. An empty token, or
// a device without an id or password, gives the partly stored cases.
std::shared_ptr<Account> storedAccount(const std::string& token, const qvACC::Device& device) {
    auto account = std::make_shared<Account>();
    account->setSubscriberID(qvACC::SubscriberID("me@example.com"));
    account->setAPIToken(qvACC::APIToken(token));
    account->setDevice(device);
    return account;
}

class LoginControllerTest : public qvTEST::WebAPITest {
protected:
    // The credentials wait gets an injected one-shot timer. Ownership moves to the controller, so
    // only a raw pointer is kept, valid while controller lives. Tests read its interval, starts
    // and active, and call fire to end the 5 s wait at once.
    void SetUp() override {
        qvTEST::WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        auto timer = std::make_unique<qvTEST::FakeOneShotTimer>();
        credentials = timer.get();
        controller = std::make_unique<qvUI::LoginController>(&accounts, &notifications, nullptr, std::move(timer));
        // Every list change reaches the controller through onAccountsChanged and also bumps
        // listChanges. The expiry tests use that count to show a cleared token reaches the list.
        accounts.connectChanged([this](bool) {
            ++listChanges;
            controller->onAccountsChanged();
        });
    }

    // The list as the application holds it: restored from the service's copy by assignment, so
    // it follows none of its accounts' own changes (a change the controller makes in place would
    // never be saved). Counts the list's changes from here.
    void restore(const std::shared_ptr<Account>& account) {
        const qvACC::VPN::AccountsContainer restored(account);
        accounts = qvACC::VPN::AccountsContainer(restored);
        // Zeroed after the assignment, so only changes made after restore are counted.
        listChanges = 0;
    }

    // The user signs in on the shown page.
    void signInOnShownPage(const QString& password) {
        // start comes before the typing and the click: the tests rely on start to connect the
        // page's buttons to the controller.
        controller->start(host.pages());
        host.window.show();
        form.email_edit->setText("me@example.com");
        form.password_edit->setText(password);
        form.login_signin_btn->click();
    }
    // The request paths in the order the server received them; tests compare whole lists to pin
    // down the call chain.
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const auto& request : server->requests()) seen.push_back(request.path);
        return seen;
    }
    std::shared_ptr<Account> latest() const { return accounts.latestLoggedIn(); }

    qvTEST::AccountPagesWindow host;
    Ui_qvUIMainMenu& form = host.form;
    qvACC::VPN::AccountsContainer accounts;
    // The notification manager gets its own one-shot timer, separate from credentials, so pop-ups
    // never wait on real time.
    qvUI::NotificationManager notifications{std::make_unique<qvTEST::FakeOneShotTimer>()};
    qvTEST::FakeOneShotTimer* credentials = nullptr;
    std::unique_ptr<qvUI::LoginController> controller;
    int listChanges = 0;  // what the application saves on
};

TEST_F(LoginControllerTest, StoredTokenAndDeviceSucceedAtOnce) {
    accounts.setLatestLoggedIn(storedAccount("stored-token", qvACC::Device(qvACC::DeviceID("DEV-7"),
                                                                             qvACC::Password("pw-7"))));
    controller->start(host.pages());
    QSignalSpy successful(controller.get(), &qvUI::LoginController::successful);
    qvTEST::LogCapture log;
    // relogin with a stored token and device locks the form and puts the eleven-asterisk mask in
    // the password field at once, before any reply arrives. The window stays hidden.
    controller->relogin();
    EXPECT_FALSE(host.window.isVisible());
    EXPECT_EQ(form.login_signin_btn->text(), "LOADING YOUR ACCOUNT...");
    EXPECT_EQ(form.password_edit->text(), "***********");
    EXPECT_FALSE(form.email_edit->isEnabled());

    // settle runs the event loop until the condition holds. A stored device that logs in needs no
    // credentials wait, so the timer never starts and device_login is the only request.
    ASSERT_TRUE(qvTEST::settle([&] { return successful.count() == 1; }));
    EXPECT_EQ(credentials->starts, 0);
    EXPECT_EQ(paths(), std::vector<std::string>{"/v2/device_login"});
    EXPECT_EQ(latest()->apiToken().text(), qvTEST::kReplyToken);
    EXPECT_EQ(host.currentPage(), "menuPage");
    EXPECT_EQ(form.login_signin_btn->text(), "SIGN IN");
    EXPECT_TRUE(form.email_edit->isEnabled());
    // Neither the stored token nor the device password may appear in any log message.
    EXPECT_FALSE(log.anyMessageContains("stored-token"));
    EXPECT_FALSE(log.anyMessageContains("pw-7"));
}

// Code 9 on device_login makes the controller register a new device (the routes answer DEV-0001).
// It then starts a 5000 ms credentials wait. Success is reported only when that timer fires, and
// the page shows no error.
TEST_F(LoginControllerTest, UnknownDeviceIsRegisteredAgainAndSucceedsFiveSecondsLater) {
    server->setReply("/v2/device_login", apiErrorReply(9));
    accounts.setLatestLoggedIn(storedAccount("stored-token", qvACC::Device(qvACC::DeviceID("OLD"),
                                                                             qvACC::Password("old"))));
    controller->start(host.pages());
    QSignalSpy successful(controller.get(), &qvUI::LoginController::successful);
    controller->relogin();

    ASSERT_TRUE(qvTEST::settle([&] { return credentials->active; }));
    EXPECT_EQ(credentials->interval, 5000);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v2/device_login", "/v2/register_device"}));
    EXPECT_EQ(latest()->device().id().text(), "DEV-0001");
    EXPECT_TRUE(form.login_status->text().isEmpty());  // repaired silently
    EXPECT_EQ(successful.count(), 0);
    credentials->fire();
    EXPECT_EQ(successful.count(), 1);
}

// Code 20 clears the stored API token but keeps the device, then frees the page for a new
// password. The clearing must be a list change, or the application would never save it.
TEST_F(LoginControllerTest, ExpiredSessionClearsTheStoredToken) {
    server->setReply("/v2/device_login", apiErrorReply(20));
    // restore instead of setLatestLoggedIn, so the cleared token counts only if the controller
    // reports it as a list change.
    restore(storedAccount("stored-token", qvACC::Device(qvACC::DeviceID("DEV-7"), qvACC::Password("pw-7"))));
    controller->start(host.pages());
    host.window.show();
    QSignalSpy successful(controller.get(), &qvUI::LoginController::successful);
    controller->relogin();

    ASSERT_TRUE(qvTEST::settle([&] { return !form.login_status->text().isEmpty(); }));
    EXPECT_TRUE(form.login_status->text().contains("Session timed out."));
    EXPECT_TRUE(latest()->apiToken().text().empty());
    EXPECT_GE(listChanges, 1) << "the cleared token never reaches the saved list";
    EXPECT_EQ(latest()->device().id().text(), "DEV-7");
    EXPECT_TRUE(form.password_edit->text().isEmpty());
    EXPECT_TRUE(form.password_edit->isEnabled());
    EXPECT_TRUE(form.forgot_btn->isEnabled());
    EXPECT_EQ(form.login_signin_btn->text(), "SIGN IN");
    EXPECT_EQ(successful.count(), 0);
}

// A stored session whose device registration fails (a stored device the server does not know,
// or none) frees the page without the eleven-asterisk mask that stood in the password field
// while it loaded: the field is empty, and SIGN IN asks for the password instead of sending
// the mask's digest.
TEST_F(LoginControllerTest, AFailedReRegistrationLeavesNoMaskToSignInWith) {
    // Both ways the re-registration can fail; the expected paths show where each chain starts.
    const struct {
        const char* name;
        qvACC::Device stored;
        std::vector<std::string> paths;
    } cases[] = {
        {"device unknown", qvACC::Device(qvACC::DeviceID("OLD"), qvACC::Password("old")),
         {"/v2/device_login", "/v2/register_device"}},
        {"no device", qvACC::Device(), {"/v2/register_device"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        server->setReply("/v2/device_login", apiErrorReply(9));
        // 606 refuses the registration, so both cases end in the registration error.
        server->setReply("/v2/register_device", apiErrorReply(606));
        restore(storedAccount("stored-token", c.stored));
        controller->start(host.pages());
        host.window.show();
        // The controller and page outlive each case, so a status left from the previous case could
        // otherwise satisfy the check below.
        form.login_status->clear();
        controller->relogin();
        EXPECT_EQ(form.password_edit->text(), "***********");

        ASSERT_TRUE(qvTEST::settle([&] { return form.login_signin_btn->isEnabled(); }));
        EXPECT_EQ(paths(), c.paths);
        EXPECT_TRUE(form.login_status->text().contains("An error occurred during registration."));
        EXPECT_TRUE(form.password_edit->text().isEmpty());
        EXPECT_TRUE(form.password_edit->isEnabled());
        EXPECT_TRUE(latest()->apiToken().text().empty());
        EXPECT_GE(listChanges, 1) << "the cleared token never reaches the saved list";

        // After the failure the controller must treat the empty password field as missing: the
        // click gives a local message, and the path list is unchanged after a 100 ms wait.
        form.email_edit->setText("me@example.com");
        form.login_signin_btn->click();
        EXPECT_EQ(form.login_status->text(), "Password is required.");
        QTest::qWait(100);
        EXPECT_EQ(paths(), c.paths) << "nothing sent";
    }
}

TEST_F(LoginControllerTest, NewSubscriberSignsInFromThePageAndRegistersTheDevice) {
    controller->start(host.pages());
    controller->login();
    EXPECT_EQ(host.currentPage(), "loginPage");
    // The sign-up link stays enabled only while no subscriber is stored; the next test shows it
    // disabled once one is.
    EXPECT_TRUE(form.signup_btn->isEnabled());  // no stored subscriber: the sign-up link stays
    QSignalSpy successful(controller.get(), &qvUI::LoginController::successful);
    qvTEST::LogCapture log;

    // The leading blanks are trimmed before sending, as the expected login field shows.
    form.email_edit->setText("  new@example.com");
    form.password_edit->setText("secret");
    QTest::mouseClick(form.login_signin_btn, Qt::LeftButton);
    EXPECT_EQ(form.login_signin_btn->text(), "LOADING YOUR ACCOUNT...");
    EXPECT_FALSE(form.login_signin_btn->isEnabled());

    ASSERT_TRUE(qvTEST::settle([&] { return credentials->active; }));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v2/subscriber_login");
    // The password is sent as its digest, never as typed, and digestOf gives the expected value.
    const qvTEST::HeaderList expected = {{"login", "new@example.com"}, {"password", qvTEST::digestOf("secret")}};
    for (const auto& field : expected) {
        EXPECT_NE(std::find(requests[0].fields.begin(), requests[0].fields.end(), field), requests[0].fields.end())
            << field.first;
    }
    EXPECT_EQ(requests[1].path, "/v2/register_device");
    EXPECT_EQ(latest()->subscriberID().text(), "new@example.com");
    EXPECT_EQ(latest()->device().id().text(), "DEV-0001");
    credentials->fire();
    EXPECT_EQ(successful.count(), 1);
    EXPECT_EQ(host.currentPage(), "menuPage");
    // Neither the password digest nor the device password returned by the routes may be logged.
    EXPECT_FALSE(log.anyMessageContains(qvTEST::digestOf("secret")));
    EXPECT_FALSE(log.anyMessageContains("dev-secret-1"));
}

// A stored subscriber with a device id but no device password. After subscriber_login the
// controller asks device_generate_password for that same id instead of registering a new device.
TEST_F(LoginControllerTest, KnownSubscriberWithDeviceIdGetsANewPassword) {
    auto stored = storedAccount("", qvACC::Device(qvACC::DeviceID("DEV-7"), qvACC::Password()));
    accounts.setLatestLoggedIn(stored);
    controller->start(host.pages());
    controller->login();
    EXPECT_TRUE(host.window.isVisible());
    EXPECT_FALSE(form.signup_btn->isEnabled());  // a stored subscriber: the sign-up link goes
    EXPECT_EQ(form.email_edit->text(), "me@example.com");

    form.password_edit->setText("secret");
    form.login_signin_btn->click();
    ASSERT_TRUE(qvTEST::settle([&] { return credentials->active; }));
    EXPECT_EQ(paths(), (std::vector<std::string>{"/v2/subscriber_login", "/v2/device_generate_password"}));
    EXPECT_EQ(latest()->device().id().text(), "DEV-7");
    EXPECT_EQ(latest()->device().password().text(), "dev-secret-2");
}

TEST_F(LoginControllerTest, RefusedSignInShowsTheMessageAndFreesThePage) {
    server->setReply("/v2/subscriber_login", apiErrorReply(7));
    signInOnShownPage("wrong");

    // The sign-in button is enabled again only when the request has finished, which is what settle
    // waits for.
    ASSERT_TRUE(qvTEST::settle([&] { return form.login_signin_btn->isEnabled(); }));
    EXPECT_TRUE(form.login_status->text().contains("Your email and/or password are incorrect."));
    EXPECT_TRUE(qvTEST::popUpTexts().isEmpty());  // the window is visible: the page says it
    EXPECT_EQ(form.password_edit->text(), "wrong");  // kept after a refused subscriber login
    EXPECT_EQ(form.login_signin_btn->text(), "SIGN IN");
    EXPECT_TRUE(latest()->apiToken().text().empty());
}

// The window is never shown here, so besides the page's status the failure must also appear in a
// pop-up titled Sign in error.
TEST_F(LoginControllerTest, WithTheWindowHiddenAFailureAlsoPopsUp) {
    server->setReply("/v2/subscriber_login", apiErrorReply(1700));
    controller->start(host.pages());
    form.email_edit->setText("me@example.com");
    form.password_edit->setText("secret");
    form.login_signin_btn->click();

    ASSERT_TRUE(qvTEST::settle([&] { return form.login_signin_btn->isEnabled(); }));
    const QString texts = qvTEST::popUpTexts().join("|");
    EXPECT_TRUE(texts.contains("Sign in error")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("No account associated with this email")) << texts.toStdString();
}

// A custom message carrying a link: the status label must show the tag escaped, never as a live
// link.
TEST_F(LoginControllerTest, MarkupInAServerMessageIsShownAsText) {
    qvTEST::HttpReply reply = apiErrorReply(7);
    reply.body = R"({"return_code": {"7": "x"}, "data": {"message": "<a href='https://elsewhere.invalid/'>fix</a>"}})";
    server->setReply("/v2/subscriber_login", reply);
    signInOnShownPage("secret");

    ASSERT_TRUE(qvTEST::settle([&] { return form.login_signin_btn->isEnabled(); }));
    EXPECT_FALSE(form.login_status->text().contains("<a href"));
    EXPECT_TRUE(form.login_status->text().contains("&lt;a href"));
}

TEST_F(LoginControllerTest, AStalledServerEndsInANetworkError) {
    // The stalled reply must end the request with network code 28 in the status text and free the
    // button, not leave the page locked.
    qvTEST::ScopedEnvironment stall("QV_HTTP_STALL_SECONDS", "1");
    server->setReply("/v2/subscriber_login", qvTEST::accountReply("{}", qvTEST::AccountFault::Stall));
    signInOnShownPage("secret");

    ASSERT_TRUE(qvTEST::settle([&] { return form.login_signin_btn->isEnabled(); }));
    EXPECT_TRUE(form.login_status->text().contains("Network Error: (NET28)."));
}

// The second start, after an account appears, fills in the stored subscriber and shows the window.
// The empty-address click afterwards must give one local message and send nothing.
TEST_F(LoginControllerTest, SecondStartFillsTheStoredAddressAndShowsTheWindow) {
    controller->start(host.pages());
    accounts.setLatestLoggedIn(storedAccount("", qvACC::Device()));
    controller->start(host.pages());
    EXPECT_EQ(form.email_edit->text(), "me@example.com");
    EXPECT_TRUE(host.window.isVisible());
    // The page's buttons drive the dialog once, not once per start.
    form.email_edit->clear();
    form.login_signin_btn->click();
    EXPECT_EQ(form.login_status->text(), "Please enter an email address.");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(LoginControllerTest, OnTheMainWindowASuccessEndsTheOnboardingState) {
    qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");  // never loaded here
    Account current;
    qvUI::AccountSession session;
    qvUI::MainMenu menu(session, &accounts, &current);
    accounts.setLatestLoggedIn(storedAccount("stored-token", qvACC::Device(qvACC::DeviceID("DEV-7"),
                                                                             qvACC::Password("pw-7"))));
    controller->start(menu);
    QSignalSpy successful(controller.get(), &qvUI::LoginController::successful);
    // Onboarding is pending before the sign-in. A successful relogin must clear it and switch the
    // stack to menuPage.
    ASSERT_TRUE(menu.onboardingPending());
    controller->relogin();

    ASSERT_TRUE(qvTEST::settle([&] { return successful.count() == 1; }));
    EXPECT_FALSE(menu.onboardingPending());
    EXPECT_EQ(menu.ui->stackedWidget->currentWidget(), menu.ui->menuPage);
    // Unset here so later tests start without the onboarding address.
    qunsetenv("QV_ONBOARDING_URL");
}

// The sign-up link emits registerUser once and also moves the page stack to registerPage.
TEST_F(LoginControllerTest, RegisterLinkAsksForAccountCreation) {
    controller->start(host.pages());
    QSignalSpy registerUser(controller.get(), &qvUI::LoginController::registerUser);
    form.signup_btn->click();
    EXPECT_EQ(registerUser.count(), 1);
    EXPECT_EQ(host.currentPage(), "registerPage");
}

}  // namespace
