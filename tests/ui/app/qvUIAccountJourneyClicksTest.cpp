// Another account signs in where one is saved, end to end: the real client (the journey driver)
// under the part's X server, its sign-in page typed into key by key and SIGN IN clicked with
// xdotool, the real QuenvarService holding the saved list, the HTTPS stand-in as the web API
// (qvUIAccountJourneyFixture.h). The page offers the saved address; the web API receives the
// typed one; the service's list then holds both accounts, the new one latest. Needs root (the
// service), runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "qvUIAccountJourneyFixture.h"
#include "qvUIAccountPagesTestSupport.h"
#include "qvUIRealClicks.h"

namespace {

using namespace std::chrono_literals;
using qvACC::VPN::AccountsContainer;

const char kSaved[] = "alice@example.com";
const char kTyped[] = "bob@example.com";
const char kTypedPassword[] = "bob's secret";

struct Start {
    const char* name;
    const char* savedSession;               // the saved account's session at the start
    std::vector<std::string> environment;  // the client's, besides the journey's own
};

std::string nameOf(const ::testing::TestParamInfo<Start>& info) { return info.param.name; }
void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

// The accounts of a saved list, for a failure's message: "<address> (<session>)", the latest first.
std::string listed(const boost::filesystem::path& file) {
    std::shared_ptr<AccountsContainer> list;
    qvACC::restore(list, file.string());
    if (!list) return "(none)";
    const auto latest = list->latestLoggedIn();
    std::string text = latest->subscriberID().text() + " (" + latest->apiToken().text() + ")";
    for (const char* address : {kSaved, kTyped}) {
        if (address != latest->subscriberID().text() && list->contains(qvACC::SubscriberID(address))) {
            text += ", " + std::string(address) + " (" + list->accountFor(qvACC::SubscriberID(address))->apiToken().text() + ")";
        }
    }
    return text;
}

class AccountJourneyClicksTest : public qvUITest::AccountJourneyFixture, public ::testing::WithParamInterface<Start> {
protected:
    void SetUp() override {
        AccountJourneyFixture::SetUp();
        if (IsSkipped()) return;
        QV_REQUIRE_CLICKS();
    }
};

TEST_P(AccountJourneyClicksTest, AnotherAccountTypedOverTheSavedOneIsSavedBesideIt) {
    AccountsContainer saved;
    saved.setLatestLoggedIn(qvUITest::savedAccount(kSaved, GetParam().savedSession, "DEV-7", "DE"));
    ASSERT_NO_FATAL_FAILURE(startWith(saved));
    email.set(kTyped);
    password.set(kTypedPassword);

    std::vector<std::string> run = {"env", "QV_ONBOARDING_URL=http://127.0.0.1:9/onboarding"};
    run.insert(run.end(), GetParam().environment.begin(), GetParam().environment.end());
    run.push_back(qvTEST::binaryDir() + "/tests/bin/qvUIAccountJourneyDriver");
    const Path output = temp.path() / "client.out";
    qvTEST::ChildProcess client;
    ASSERT_TRUE(client.start(run, output.string())) << client.error();
    ASSERT_TRUE(client.wait(60s)) << qvTEST::TempFolder::read(output);
    const std::string events = qvTEST::TempFolder::read(output);
    EXPECT_NE(events.find(std::string("offered ") + kSaved + "\n"), std::string::npos) << "the page offers the saved address\n"
                                                                                       << events;
    const size_t clicked = events.find("clicked\n");
    ASSERT_NE(clicked, std::string::npos) << events;
    EXPECT_NE(events.find("LoggedIn\n", clicked), std::string::npos) << events;
    EXPECT_EQ(events.find("box "), std::string::npos) << events;

    std::vector<qvTEST::RecordedRequest> signIns;
    for (const qvTEST::RecordedRequest& request : api.requests()) {
        if (request.path == "/v2/subscriber_login") signIns.push_back(request);
    }
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns.front().field("login"), std::optional<std::string>(kTyped));
    EXPECT_EQ(signIns.front().field("password"), qvTEST::digestOf(kTypedPassword));

    // The list the service keeps, once it holds the new account signed in.
    const auto stored = savedList([](const AccountsContainer& list) {
        return list.latestLoggedIn()->subscriberID().text() == kTyped &&
               list.latestLoggedIn()->apiToken().text() == qvTEST::kReplyToken;
    });
    ASSERT_TRUE(stored) << "the service's list: " << listed(accountFile());
    EXPECT_EQ(stored->latestLoggedIn()->device().id().text(), "DEV-0001") << "this machine registered for it";
    ASSERT_TRUE(stored->contains(qvACC::SubscriberID(kSaved)));
    const auto before = stored->accountFor(qvACC::SubscriberID(kSaved));
    EXPECT_EQ(before->apiToken().text(), "") << "signed out";
    EXPECT_EQ(before->device().id().text(), "DEV-7");
    EXPECT_EQ(before->regionCountryCode().text(), "DE");
}

// The three ways onto the sign-in page with an account saved.
INSTANTIATE_TEST_SUITE_P(Starts, AccountJourneyClicksTest,
                         ::testing::Values(Start{"AfterARestart", "", {}},
                                           Start{"AfterAFirstUseStart", "", {"QV_FIRSTUSE=1"}},
                                           Start{"AfterASignOut", "stored-session", {"QV_JOURNEY_SIGN_OUT_FIRST=1"}}),
                         nameOf);

}  // namespace
