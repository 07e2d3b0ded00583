// The Facebook sign-in dialog without loading pages: the address it builds and what it reads
// from the addresses its web view reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "qvTESTLogCapture.h"
#include "qvUIFacebookLoginDialog.h"
#include "qvUIWebDialogTestSupport.h"

namespace {

struct FacebookLoginDialogTest : ::testing::Test {
    void SetUp() override { env.set("QV_FACEBOOK_WEB_HOST", "www.facebook.test"); }

    // Declared before the dialog, so the dialog is destroyed first and the environment is restored
    // after it.
    qvTEST::ScopedEnvironment env;
    qvUI::FacebookLoginDialog dialog;
};

// The redirect_uri is the login_success page on the same host. The scopes are joined by a comma in
// the order they were given.
TEST_F(FacebookLoginDialogTest, AddressCarriesTheApplicationAndBothScopes) {
    dialog.setAppId("123456789012345");
    dialog.setScope({"publish_actions", "email"});
    EXPECT_EQ(dialog.oauthAddress().toStdString(),
              "https://www.facebook.test/dialog/oauth?client_id=123456789012345"
              "&redirect_uri=https://www.facebook.test/connect/login_success.html"
              "&display=popup&response_type=token&scope=publish_actions,email");
}

// With no application id set, start() is expected to leave the dialog hidden.
TEST_F(FacebookLoginDialogTest, StartWithoutApplicationIdLoadsNothing) {
    dialog.start();
    EXPECT_FALSE(dialog.isVisible());
}

// One address reported by the web view, with the signals and visibility it is expected to cause.
struct RedirectCase {
    const char* name;
    const char* address;
    const char* token;  // raised with authenticated, "" for none
    int canceled;       // after the event loop ran
};

// Only an https address on the configured host whose path is /connect/login_success.html gives a
// token, and only when there is no query. Any error parameter cancels, even on the login page and
// even when the fragment also holds a token.
const RedirectCase kRedirectCases[] = {
    {"TokenWithExpiry", "https://www.facebook.test/connect/login_success.html#access_token=EAAB.tok&expires_in=5183",
     "EAAB.tok", 0},
    {"ErrorInQuery",
     "https://www.facebook.test/connect/login_success.html?error=access_denied&error_reason=user_denied"
     "#access_token=EAAB.tok",
     "", 1},
    {"ErrorOnLoginPage", "https://www.facebook.test/login.php?error_reason=user_denied", "", 1},
    {"LoginPageWithoutError", "https://www.facebook.test/login.php?skip_api_login=1", "", 0},
    {"NoToken", "https://www.facebook.test/connect/login_success.html#expires_in=5183", "", 0},
    {"QueryHidesFirstFragmentItem", "https://www.facebook.test/connect/login_success.html?x=1#access_token=EAAB.tok",
     "", 0},
    {"OtherPath", "https://www.facebook.test/dialog/oauth#access_token=EAAB.tok", "", 0},
    {"OtherHost", "https://www.facebook.evil.test/connect/login_success.html#access_token=EAAB.tok", "", 0},
    {"PlainHttp", "http://www.facebook.test/connect/login_success.html#access_token=EAAB.tok", "", 0},
};

class FacebookRedirect : public FacebookLoginDialogTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(FacebookRedirect, ReadsTheTokenOrTheError) {
    const RedirectCase& c = GetParam();
    // The spies are attached before the address is reported, so signals raised during urlChanged
    // are counted.
    QSignalSpy authenticated(&dialog, &qvUI::FacebookLoginDialog::authenticated);
    QSignalSpy canceled(&dialog, &qvUI::FacebookLoginDialog::canceled);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    // Shown first, so that isVisible afterwards tells whether the dialog hid itself.
    dialog.show();
    dialog.urlChanged(QUrl(c.address));
    // The canceled count is taken only after this call, as the table's field notes.
    QCoreApplication::processEvents();
    // An empty expected token marks the cases where no authenticated signal should come.
    const bool gotToken = *c.token != '\0';
    ASSERT_EQ(authenticated.count(), gotToken ? 1 : 0);
    if (gotToken) {
        EXPECT_EQ(authenticated.first().at(0).toString().toStdString(), c.token);
    }
    // A token also accepts the dialog, so QDialog::accepted fires once alongside authenticated.
    EXPECT_EQ(accepted.count(), gotToken ? 1 : 0);
    EXPECT_EQ(canceled.count(), c.canceled);
    // The dialog stays open only when neither a token nor a cancellation came.
    EXPECT_EQ(dialog.isVisible(), !gotToken && c.canceled == 0);
}

// Each instance is named after its case, e.g.
// Addresses/FacebookRedirect.ReadsTheTokenOrTheError/TokenWithExpiry.
INSTANTIATE_TEST_SUITE_P(Addresses, FacebookRedirect, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The error fields are read from the query with '+' decoded, so "Permissions+error" is stored as
// "Permissions error". The dialog is never shown here, so only the stored text is checked.
TEST_F(FacebookLoginDialogTest, ErrorTextsAreStoredWithSpacesForPlusSigns) {
    dialog.urlChanged(QUrl("https://www.facebook.test/login.php?error=access_denied&error_description=Permissions+error"));
    EXPECT_EQ(dialog.lastError().error.toStdString(), "access_denied");
    EXPECT_EQ(dialog.lastError().description.toStdString(), "Permissions error");
}

// Closing and rejecting by hand end the dialog without either signal. Only reported addresses
// drive authenticated and canceled.
TEST_F(FacebookLoginDialogTest, ClosingByHandRaisesNothing) {
    QSignalSpy authenticated(&dialog, &qvUI::FacebookLoginDialog::authenticated);
    QSignalSpy canceled(&dialog, &qvUI::FacebookLoginDialog::canceled);
    dialog.show();
    dialog.close();
    dialog.show();
    dialog.reject();
    EXPECT_EQ(authenticated.count() + canceled.count(), 0);
}

// The navigation message keeps scheme, host and path but drops the fragment, so the token text
// appears in no captured message.
TEST_F(FacebookLoginDialogTest, TheTokenNeverReachesTheLog) {
    qvTEST::LogCapture log;
    dialog.urlChanged(QUrl("https://www.facebook.test/connect/login_success.html#access_token=EAAB.secret"));
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Navigating to https://www.facebook.test/connect/login_success.html"));
    EXPECT_FALSE(log.anyMessageContains("EAAB.secret"));
}

}  // namespace
