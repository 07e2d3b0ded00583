// Which answers a page of the window takes (qvUI::AccountRequest): the newest of its requests,
// and only while the session that asked lasts. An answer asked for under one account's session
// never reaches the next account's state, whatever order the sign-out, the next sign-in and the
// answers come in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qvACCVPNAccount.h"
#include "qvUIAccountRequest.h"
#include "qvUIAccountSession.h"

namespace {

using qvUI::AccountRequest;
using qvUI::AccountSession;

qvACC::VPN::Account accountOf(const std::string& address) {
    qvACC::VPN::Account account;
    account.setSubscriberID(qvACC::SubscriberID(address));
    return account;
}

// One thing that happens, as a word and a name:
//     "ask a1"      a request starts, named a1, under whichever session is current
//     "answer a1"   a1's answer arrives: "a1 taken" or "a1 dropped"
//     "cancel a1"   a1's transfer was aborted by a change of the connection, which has settled:
//                   "a1 asked again" or nothing
//     "sign-in bob" an account signs in (alice or bob)
//     "sign-out"    the account signs out
struct Step {
    std::string word;
    std::string name;
};

// What the page did with the answers, in order, one line each.
std::vector<std::string> play(const std::vector<Step>& steps) {
    AccountSession session;
    std::vector<std::string> done;
    std::string cancelledName;
    AccountRequest request(session, [&done, &cancelledName] { done.push_back(cancelledName + " asked again"); });
    std::map<std::string, AccountRequest::Asked> asked;
    session.begin(accountOf("alice@example.com"));
    for (const Step& step : steps) {
        if (step.word == "ask") {
            asked[step.name] = request.ask();
        } else if (step.word == "answer") {
            done.push_back(step.name + (request.take(asked.at(step.name)) ? " taken" : " dropped"));
        } else if (step.word == "cancel") {
            cancelledName = step.name;
            request.cancelled(asked.at(step.name));
        } else if (step.word == "sign-in") {
            session.begin(accountOf(step.name + "@example.com"));
        } else if (step.word == "sign-out") {
            session.end();
        }
    }
    return done;
}

// Alice is signed in at the start of each case.
TEST(AccountRequestTest, AnAnswerIsTakenOnlyForTheSessionThatAskedForIt) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        std::vector<Step> steps;
        Lines done;
    } cases[] = {
        {"asked, answered", {{"ask", "a1"}, {"answer", "a1"}}, {"a1 taken"}},
        {"the same account's sign-in repeated between", {{"ask", "a1"}, {"sign-in", "alice"}, {"answer", "a1"}},
         {"a1 taken"}},
        {"signed out, then the answer", {{"ask", "a1"}, {"sign-out", ""}, {"answer", "a1"}}, {"a1 dropped"}},
        {"signed out, the next account signed in, then the answer",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "bob"}, {"answer", "a1"}},
         {"a1 dropped"}},
        {"the next account signed in without a sign-out, then the answer",
         {{"ask", "a1"}, {"sign-in", "bob"}, {"answer", "a1"}},
         {"a1 dropped"}},
        {"signed out and in again as the same account, then the answer",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "alice"}, {"answer", "a1"}},
         {"a1 dropped"}},
        {"the next account asks; the old answer comes before its own",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "bob"}, {"ask", "b1"}, {"answer", "a1"}, {"answer", "b1"}},
         {"a1 dropped", "b1 taken"}},
        {"the next account asks; the old answer comes after its own",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "bob"}, {"ask", "b1"}, {"answer", "b1"}, {"answer", "a1"}},
         {"b1 taken", "a1 dropped"}},
        {"the next account's request still out when the old answer comes, then it fails",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "bob"}, {"ask", "b1"}, {"answer", "a1"}, {"cancel", "b1"}},
         {"a1 dropped", "b1 asked again"}},
        {"the old request's transfer aborted after the next account signed in",
         {{"ask", "a1"}, {"sign-out", ""}, {"sign-in", "bob"}, {"cancel", "a1"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.steps), c.done);
    }
}

}  // namespace
