// The onboarding dialog without loading pages: its slots are called as the web engine would
// call them, against a real account list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "qvACCVPNAccount.h"
#include "qvACCVPNAccountsContainer.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvUIOnboardingDialog.h"
#include "qvUIWebDialogTestSupport.h"

namespace {

// These match the hosts set in SetUp, so addresses built from them pass the dialog's host checks.
const char kSite[] = "https://accounts.example.test";
const char kAPI[] = "https://api.example.test";

struct OnboardingDialogTest : ::testing::Test {
    // Every host variable is pinned and the development, staging and onboarding overrides are
    // cleared, so each test starts on the production hosts whatever the machine's environment
    // holds. clearOpenedUrls empties the record of addresses handed to the browser, so each case
    // sees only its own.
    void SetUp() override {
        env.set("QV_ACCOUNTS_HOST", "accounts.example.test");
        env.set("QV_ACCOUNTS_STAGING_HOST", "accounts-staging.example.test");
        env.set("QV_ACCOUNTS_DEVELOPMENT_HOST", std::nullopt);
        env.set("QV_API_HOST", "api.example.test");
        env.set("QV_API_STAGING_HOST", "api-staging.example.test");
        env.set("QV_API_DEVELOPMENT_HOST", std::nullopt);
        env.set("QV_PUBLIC_SITE_HOST", "www.example.test");
        env.set("QV_STAGING", std::nullopt);
        env.set("QV_ONBOARDING_URL", std::nullopt);
        qvTEST::clearOpenedUrls();
    }

    // Feeds the dialog a finished web-API sign-in reply whose Set-Cookie holds
    // api_session=<token>. With the default argument, apiToken() becomes "tok-1".
    void giveToken(const char* token = "tok-1") {
        qvTEST::FakeReply reply(QUrl(QString(kAPI) + "/v2/subscriber_login"),
                                QByteArray("api_session=") + token + "; Path=/; Secure");
        dialog.networkRequestFinished(&reply);
    }
    // Drives the dialog forward through the same calls the engine would make; each state includes
    // the steps of the ones before it, which relies on Loading < Loaded < AccountReady <
    // Authenticated (0 to 3). For example, toState(AccountReady) loads the page, gives the token,
    // then reports the Welcome view with subscriber_id=42.
    void toState(int state) {
        if (state >= qvUI::OnboardingDialog::Loaded) dialog.loadFinished(true);
        if (state >= qvUI::OnboardingDialog::AccountReady) {
            giveToken();
            // The Welcome report moves the dialog to AccountReady only because the token arrived
            // first; see WelcomeBeforeAnyToken, which stays at 1.
            dialog.urlChanged(QUrl(QString(kSite) + "/onboarding#view=Welcome&subscriber_id=42"));
        }
        if (state >= qvUI::OnboardingDialog::Authenticated) dialog.accept();
        // A failing ASSERT here returns only from this helper, so the calling test keeps running.
        ASSERT_EQ(dialog.state(), state);
    }

    qvTEST::ScopedEnvironment env;
    qvACC::VPN::AccountsContainer accounts;
    qvACC::VPN::Account current;
    // The dialog gets the addresses of the two members above. It is declared after them, so it is
    // destroyed before they are.
    qvUI::OnboardingDialog dialog{&accounts, &current};
};

struct NavigationCase {
    const char* name;
    const char* address;
    bool tokenHeld;
    // 1 is Loaded and 2 is AccountReady.
    int state;            // after the address, starting from Loaded
    const char* subscriberId;
    const char* opened;   // address opened in the browser, "" for none
    int accepted;
    int cancelled;        // after the event loop ran
};

// The dialog reaches AccountReady only with a token held and a Welcome or PricePlan view carrying
// a subscriber_id. That view may come from the fragment or the query, but not when both are
// present. Terms open only for tos exactly "true" or the /tos path, quicksetup opens the download
// page and accepts, finish accepts without opening anything, and an error cancels.
const NavigationCase kNavigationCases[] = {
    {"WelcomeInFragment", "/onboarding#view=Welcome&subscriber_id=42", true, 2, "42", "", 0, 0},
    {"PricePlanInQuery", "/onboarding?view=PricePlan&subscriber_id=7", true, 2, "7", "", 0, 0},
    {"WelcomeBeforeAnyToken", "/onboarding#view=Welcome&subscriber_id=42", false, 1, "", "", 0, 0},
    {"WelcomeWithoutId", "/onboarding#view=Welcome", true, 1, "", "", 0, 0},
    {"QueryAndFragmentHideTheView", "/onboarding?a=1#view=Welcome&subscriber_id=42", true, 1, "", "", 0, 0},
    {"OtherView", "/onboarding?view=Landing&subscriber_id=42", true, 1, "", "", 0, 0},
    {"SignUpWithTerms", "/onboarding?view=SignUp&tos=true", false, 1, "", "https://www.example.test/terms_of_service", 0, 0},
    {"SignUpTermsNotExactlyTrue", "/onboarding?view=SignUp&tos=True", false, 1, "", "", 0, 0},
    {"TermsPath", "/onboarding/tos", false, 1, "", "https://www.example.test/terms_of_service", 0, 0},
    {"QuickSetupOpensAndAccepts", "/onboarding/quicksetup", false, 1, "", "https://www.example.test/quick-download", 1, 0},
    {"FinishAccepts", "/onboarding/finish", false, 1, "", "", 1, 0},
    {"OtherPath", "/onboarding/other?view=Welcome&subscriber_id=42", true, 1, "", "", 0, 0},
    // Hidden, closed and cancelled twice: once by the error, once by closing in state 1.
    {"ErrorCancels", "/onboarding?error=access_denied&error_description=Not+this+time", false, 1, "", "", 0, 2},
};

class OnboardingNavigation : public OnboardingDialogTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(OnboardingNavigation, FollowsTheAccountsSitePages) {
    const NavigationCase& c = GetParam();
    // Every case starts from Loaded, so an expected state of 1 means the address changed nothing.
    toState(qvUI::OnboardingDialog::Loaded);
    // The token must be held before the address arrives for the Welcome and PricePlan cases to
    // reach AccountReady.
    if (c.tokenHeld) giveToken();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    // Only the path and parameters vary; the host is always kSite, so the host check never decides
    // these cases.
    dialog.urlChanged(QUrl(QString(kSite) + c.address));
    // The cancelled count is taken only after queued work has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.state(), c.state);
    EXPECT_EQ(dialog.subscriberId().toStdString(), c.subscriberId);
    const QList<QUrl> opened = qvTEST::openedUrls();
    // Only the first address handed to the browser is compared; an empty string stands for none
    // opened.
    EXPECT_EQ(opened.isEmpty() ? std::string() : opened.first().toString().toStdString(), c.opened);
    EXPECT_EQ(accepted.count(), c.accepted);
    EXPECT_EQ(cancelled.count(), c.cancelled);
}

INSTANTIATE_TEST_SUITE_P(Addresses, OnboardingNavigation, ::testing::ValuesIn(kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// All three error fields are stored, with '+' decoded to a space in the description.
TEST_F(OnboardingDialogTest, ErrorTextsAreStoredWithSpacesForPlusSigns) {
    dialog.urlChanged(QUrl(QString(kSite) +
                           "/onboarding?error=access_denied&error_reason=user_denied&error_description=Not+this+time"));
    EXPECT_EQ(dialog.lastError().error.toStdString(), "access_denied");
    EXPECT_EQ(dialog.lastError().reason.toStdString(), "user_denied");
    EXPECT_EQ(dialog.lastError().description.toStdString(), "Not this time");
}

// Page reports count only from the current environment's accounts site, over HTTPS.
struct HostCase {
    const char* name;
    const char* address;
    // When set, the staging hosts become the current ones.
    bool staging;
    const char* developmentHost;  // QV_ACCOUNTS_DEVELOPMENT_HOST, nullptr: unset
    bool reported;
};

// A page report counts only over https, from exactly the current environment's accounts host, on
// no port or the default 443. The whole host is compared, so a longer host with the same start is
// refused, and a user-info part is not taken as the host. An unset development variable matches no
// host; a configured one may carry its own port, here 9443.
const HostCase kHostCases[] = {
    {"Production", "https://accounts.example.test", false, nullptr, true},
    {"ProductionWithDefaultPort", "https://accounts.example.test:443", false, nullptr, true},
    {"ProductionOtherPort", "https://accounts.example.test:8443", false, nullptr, false},
    {"PlainHttp", "http://accounts.example.test", false, nullptr, false},
    {"StagingHostInProduction", "https://accounts-staging.example.test", false, nullptr, false},
    {"StagingHostWhenStaging", "https://accounts-staging.example.test", true, nullptr, true},
    {"ProductionHostWhenStaging", "https://accounts.example.test", true, nullptr, false},
    {"DevelopmentHostUnconfigured", "https://accounts-dev.quenvar.invalid", false, nullptr, false},
    {"DevelopmentHostConfigured", "https://dev.example.test:9443", false, "dev.example.test:9443", true},
    {"LookAlikeHost", "https://accounts.example.test.evil.test", false, nullptr, false},
    {"UserInfoTrick", "https://accounts.example.test@evil.test", false, nullptr, false},
};

class OnboardingHosts : public OnboardingDialogTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(OnboardingHosts, OnlyTheCurrentAccountsSiteReportsSubscribers) {
    const HostCase& c = GetParam();
    if (c.staging) env.set("QV_STAGING", "");
    if (c.developmentHost != nullptr) env.set("QV_ACCOUNTS_DEVELOPMENT_HOST", c.developmentHost);
    // The token comes from whichever web-API host is current.
    env.set("QV_API_HOST", "api.example.test");
    env.set("QV_API_STAGING_HOST", "api.example.test");
    giveToken();
    dialog.urlChanged(QUrl(QString(c.address) + "/onboarding#view=Welcome&subscriber_id=42"));
    // Reaching AccountReady is the sign that the page's subscriber report was accepted.
    EXPECT_EQ(dialog.state() == qvUI::OnboardingDialog::AccountReady, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Hosts, OnboardingHosts, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CookieCase {
    const char* name;
    const char* address;
    // May hold several Set-Cookie lines separated by '\n'.
    QByteArray setCookie;
    const char* token;  // after the reply; "old" was held before
};

// The token comes only from https replies from the current API host, and only from a cookie named
// exactly api_session (case and length both matter) with a non-empty value. The first non-empty
// one wins. A reply without such a cookie leaves the earlier token unchanged; an empty value does
// not clear it.
const CookieCase kCookieCases[] = {
    {"NewTokenReplacesOld", "https://api.example.test/v2/subscriber_login", "api_session=new; Path=/", "new"},
    {"FirstNonEmptyOfTwo", "https://api.example.test/v2/x", "api_session=; Path=/\napi_session=second; Path=/", "second"},
    {"OtherCookiesFirst", "https://api.example.test/v2/x", "theme=dark\napi_session=new", "new"},
    {"NoSessionCookie", "https://api.example.test/v2/x", "theme=dark", "old"},
    {"EmptySessionCookie", "https://api.example.test/v2/x", "api_session=; Path=/", "old"},
    {"NoSetCookieHeader", "https://api.example.test/v2/x", "", "old"},
    {"NameMatchesExactly", "https://api.example.test/v2/x", "API_SESSION=new\napi_session_x=new", "old"},
    {"OtherHost", "https://tracker.example.test/v2/x", "api_session=new", "old"},
    {"AccountsSiteIsNotTheAPI", "https://accounts.example.test/onboarding", "api_session=new", "old"},
    {"PlainHttp", "http://api.example.test/v2/x", "api_session=new", "old"},
    {"StagingAPIInProduction", "https://api-staging.example.test/v2/x", "api_session=new", "old"},
};

class OnboardingCookies : public OnboardingDialogTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(OnboardingCookies, TakesTheSessionTokenOnlyFromTheWebAPI) {
    const CookieCase& c = GetParam();
    // Seeds "old", so the cases whose reply is ignored show it unchanged.
    giveToken("old");
    qvTEST::FakeReply reply{QUrl(c.address), c.setCookie};
    dialog.networkRequestFinished(&reply);
    EXPECT_EQ(dialog.apiToken().toStdString(), c.token);
}

INSTANTIATE_TEST_SUITE_P(Replies, OnboardingCookies, ::testing::ValuesIn(kCookieCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnboardingDialogTest, NullReplyIsIgnored) {
    // A null reply is dropped and the token stays empty.
    dialog.networkRequestFinished(nullptr);
    EXPECT_TRUE(dialog.apiToken().isEmpty());
}

enum class Ending { Close, Accept };

// The states are numbered as in toState, 0 (Loading) to 3 (Authenticated).
struct EndingCase {
    const char* name;
    int state;
    Ending ending;
    int authenticated;
    int cancelled;
    int accepted;
    int stateAfter;
};

// Only a dialog in AccountReady raises authenticated, by either ending, and moves to
// Authenticated. Closing in Loading or Loaded cancels and keeps the state. Closing in
// Authenticated raises nothing. accept() always emits accepted, and closing never emits rejected.
const EndingCase kEndingCases[] = {
    {"CloseWhileLoading", 0, Ending::Close, 0, 1, 0, 0},
    {"CloseWhenLoaded", 1, Ending::Close, 0, 1, 0, 1},
    {"CloseWithAccountReady", 2, Ending::Close, 1, 0, 0, 3},
    {"CloseWhenAuthenticated", 3, Ending::Close, 0, 0, 0, 3},
    {"AcceptWhileLoading", 0, Ending::Accept, 0, 0, 1, 0},
    {"AcceptWhenLoaded", 1, Ending::Accept, 0, 0, 1, 1},
    {"AcceptWithAccountReady", 2, Ending::Accept, 1, 0, 1, 3},
    {"AcceptWhenAuthenticated", 3, Ending::Accept, 0, 0, 1, 3},
};

class OnboardingEnding : public OnboardingDialogTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(OnboardingEnding, StoresTheAccountOnlyFromAccountReady) {
    const EndingCase& c = GetParam();
    // A stored account of the same subscriber keeps its other fields.
    auto stored = std::make_shared<qvACC::VPN::Account>();
    stored->setSubscriberID(qvACC::SubscriberID("42"));
    stored->setRegionCountryCode(qvACC::RegionCountryCode("DE"));
    accounts.setLatestLoggedIn(stored);
    auto other = std::make_shared<qvACC::VPN::Account>();
    other->setSubscriberID(qvACC::SubscriberID("99"));
    accounts.setLatestLoggedIn(other);

    toState(c.state);
    QSignalSpy authenticated(&dialog, &qvUI::OnboardingDialog::authenticated);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    if (c.ending == Ending::Close) dialog.close();
    else dialog.accept();

    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(authenticated.count(), c.authenticated);
    EXPECT_EQ(cancelled.count(), c.cancelled);
    EXPECT_EQ(accepted.count(), c.accepted);
    EXPECT_EQ(rejected.count(), 0);
    EXPECT_EQ(dialog.state(), c.stateAfter);
    const auto latest = accounts.latestLoggedIn();
    // Argument 0 of authenticated is the subscriber id and argument 1 is the token from giveToken.
    if (c.authenticated == 1) {
        EXPECT_EQ(authenticated.first().at(0).toString().toStdString(), "42");
        EXPECT_EQ(authenticated.first().at(1).toString().toStdString(), "tok-1");
        EXPECT_EQ(latest->subscriberID().text(), "42");
        EXPECT_EQ(latest->apiToken().text(), "tok-1");
        EXPECT_EQ(latest->regionCountryCode().text(), "DE");
    } else if (c.state < 3) {
        EXPECT_EQ(latest->subscriberID().text(), "99");
    }
}

INSTANTIATE_TEST_SUITE_P(States, OnboardingEnding, ::testing::ValuesIn(kEndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the first successful load emits loaded and shows the dialog; a second one after hiding does
// neither. A failed load afterwards still cancels, and the state stays Loaded.
TEST_F(OnboardingDialogTest, OnlyTheFirstSuccessfulLoadShowsTheDialog) {
    QSignalSpy loaded(&dialog, &qvUI::OnboardingDialog::loaded);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    dialog.loadFinished(true);
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();
    dialog.loadFinished(true);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    dialog.loadFinished(false);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(dialog.state(), qvUI::OnboardingDialog::Loaded);
}

// The error address closes the dialog, and closing in AccountReady authenticates (as in
// CloseWithAccountReady), so both signals come once.
TEST_F(OnboardingDialogTest, ErrorAddressWithAccountReadyCompletesTheAuthentication) {
    toState(qvUI::OnboardingDialog::AccountReady);
    QSignalSpy authenticated(&dialog, &qvUI::OnboardingDialog::authenticated);
    QSignalSpy cancelled(&dialog, &qvUI::OnboardingDialog::cancelled);
    dialog.urlChanged(QUrl(QString(kSite) + "/onboarding?error_reason=user_denied"));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(authenticated.count(), 1);
}

struct AddressCase {
    const char* name;
    const char* onboardingUrl;  // QV_ONBOARDING_URL, nullptr: unset
    bool staging;
    const char* address;
};

// Without QV_ONBOARDING_URL the address is the accounts host (the staging host under QV_STAGING)
// plus /onboarding with affiliate_id, locale and view=Landing. A given address overrides even
// staging: %1 takes the affiliate id and %2 the locale, and an address without markers is used as
// is.
const AddressCase kAddressCases[] = {
    {"Production", nullptr, false, "https://accounts.example.test/onboarding?affiliate_id=aff7&locale=de&view=Landing"},
    {"Staging", nullptr, true,
     "https://accounts-staging.example.test/onboarding?affiliate_id=aff7&locale=de&view=Landing"},
    {"GivenAddress", "https://localhost:8443/o?a=%1&l=%2", true, "https://localhost:8443/o?a=aff7&l=de"},
    {"GivenAddressWithoutMarkers", "https://localhost:8443/onboarding", false, "https://localhost:8443/onboarding"},
};

class OnboardingAddress : public OnboardingDialogTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(OnboardingAddress, IsBuiltFromTheEnvironment) {
    const AddressCase& c = GetParam();
    if (c.onboardingUrl != nullptr) env.set("QV_ONBOARDING_URL", c.onboardingUrl);
    if (c.staging) env.set("QV_STAGING", "1");
    EXPECT_EQ(qvUI::OnboardingDialog::onboardingAddress("aff7", "de").toStdString(), c.address);
}

INSTANTIATE_TEST_SUITE_P(Environments, OnboardingAddress, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The affiliate id is inserted once and not scanned again for markers, so "%2" is not replaced by
// the locale "de".
TEST_F(OnboardingDialogTest, AnAffiliateIdHoldingAMarkerStaysAsItIs) {
    EXPECT_EQ(qvUI::OnboardingDialog::onboardingAddress("%2", "de").toStdString(),
              "https://accounts.example.test/onboarding?affiliate_id=%2&locale=de&view=Landing");
}

// Tokens never reach the log; subscriber ids only when QV_TESTING is set.
TEST_F(OnboardingDialogTest, LogsNeitherTokensNorSubscriberIds) {
    // Both passes run in one test. Each pass gets its own log capture and dialog, so the second
    // pass's messages are not mixed with the first.
    for (const bool testing : {false, true}) {
        SCOPED_TRACE(testing ? "QV_TESTING" : "plain");
        env.set("QV_TESTING", testing ? std::optional<std::string>("1") : std::nullopt);
        qvTEST::LogCapture log;
        qvUI::OnboardingDialog fresh(&accounts, &current);
        // The secret sits in the reply's address query and its cookie, in a navigated address's
        // query and in a clicked link's query, so every logging path gets a chance to leak it.
        qvTEST::FakeReply reply(QUrl(QString(kAPI) + "/v2/subscriber_login?session=tok-secret"),
                                "api_session=tok-secret; Path=/");
        fresh.networkRequestFinished(&reply);
        fresh.urlChanged(QUrl(QString(kSite) + "/onboarding?access_token=tok-secret#view=x"));
        fresh.urlChanged(QUrl(QString(kSite) + "/onboarding#view=Welcome&subscriber_id=4242"));
        fresh.linkClicked(QUrl(QString(kSite) + "/account?token=tok-secret"));
        fresh.accept();
        // The navigation message stops at the path, dropping the query that holds the token.
        EXPECT_TRUE(log.contains("DEBUG", "ui", "Navigating to https://accounts.example.test/onboarding"));
        EXPECT_TRUE(log.contains("DEBUG", "ui", "Subscriber signed in thru webview"));
        EXPECT_FALSE(log.anyMessageContains("tok-secret"));
        // The subscriber id and the token-found message appear only in the QV_TESTING pass.
        EXPECT_EQ(log.anyMessageContains("4242"), testing);
        EXPECT_EQ(log.contains("INFO", "ui", "Found API session token"), testing);
    }
}

}  // namespace
