// A session the server ends, as a person meets it: the real application object signed in against
// the web API's HTTPS stand-in (qvUISignedInClientFixture.h), connected, under Xvfb with trayer.
// The polls of usage and features answer API error 20. Its own part: one application object a
// process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "qvUISignedInClientFixture.h"
#include "ui_qvUIMainMenu.h"

namespace {

class SessionEndTest : public qvUITest::SignedInClientFixture {};

// Connected, the next polls of usage and features answer API error 20. The tunnel goes and the
// window comes up on the sign-in page; its status line says why, in the server's words or, when
// it gave none, in ours, until the user signs in again; a user who had the window out of view
// also gets the "Signed Out" pop-up. Each time the user then signs in again on the page.
TEST_F(SessionEndTest, ASessionTheServerEndsIsToldOnTheSignInPageAndInAPopUpWhenTheWindowWasHidden) {
    const struct {
        const char* name;
        const char* reply;
        bool windowShown;
        const char* told;
    } cases[] = {
        {"the server's message, the window hidden", R"({"return_code": {"20": "Session expired"}})", false,
         "Session expired"},
        {"no message from the server", R"({"return_code": {"20": ""}})", false,
         "Your session has ended. Please sign in again."},
        {"the window in view", R"({"return_code": {"20": "Session expired"}})", true, "Session expired"},
    };
    ASSERT_NO_FATAL_FAILURE(startSignedInAndConnect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.windowShown) {
            app().mainMenu.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&app().mainMenu));
        } else {
            app().mainMenu.hide();
        }
        qvTEST::HttpReply ended = qvTEST::accountReply("{}");
        ended.body = c.reply;
        server->setReply("/v2/subscriber_usage", ended);
        server->setReply("/v2/subscriber_features", ended);

        app().bandwidth.performBandwidthRequest();  // the polls' next requests
        app().features.performFeatureRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app().logins.isLoggedOut(); }, 20000));
        ASSERT_NE(std::find(calls.begin(), calls.end(), "stop"), calls.end()) << "the tunnel goes";
        emit app().vpn.disconnected();  // as the VPN controller reports it
        EXPECT_TRUE(QTest::qWaitFor([&] { return app().mainMenu.isVisible() && app().currentPageName() == "loginPage"; }));
        QLabel* status = app().mainMenu.ui->login_status;
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(qvUITest::plain(status->text()), c.told);
        const std::vector<std::string> expected =
            c.windowShown ? std::vector<std::string>() : std::vector<std::string>{std::string("Signed Out: ") + c.told};
        EXPECT_EQ(shownPopups(), expected);

        serveTheWebAPI();  // the next session lasts
        ASSERT_NO_FATAL_FAILURE(signInOnThePageAndConnect());
    }
}

}  // namespace
