// The account model: change signals, the latest-logged-in rules, copies and connections.
#include "qvACCAccountTestSupport.h"
#include "qvTESTLogCapture.h"

#include <gtest/gtest.h>

using namespace qvACC;
using namespace qvACC::VPN;
using qvACCTest::account;

namespace {
struct Recorder {
    std::vector<bool> values;
    void operator()(bool value) { values.push_back(value); }
};
}  // namespace

// One row of the setter table: a change applied to a fully filled account, and the values its
// changed signal must carry, in order. An empty list means no signal.
struct SetterCase {
    const char* name;
    std::function<void(Account&)> change;
    std::vector<bool> raised;  // what `changed` carried
};

class AccountSetters : public ::testing::TestWithParam<SetterCase> {};

// The account starts with all five fields set, so each Same row writes back exactly the value
// already held and must raise nothing.
TEST_P(AccountSetters, RaiseChangedOnlyForANewValue) {
    Account a = account("1001", "de", "token", "device", "secret");
    std::vector<bool> raised;
    // Connected before the change, so only signals caused by the change itself are recorded.
    a.connectChanged([&](bool value) { raised.push_back(value); });
    GetParam().change(a);
    EXPECT_EQ(GetParam().raised, raised);
}

// A region change carries false, while token, device and subscriber changes carry true, so the
// value tells listeners which kind of field moved. assign with a different account raises once;
// operator= with equal content raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AccountSetters,
    ::testing::Values(
        SetterCase{"TokenNew", [](Account& a) { a.setAPIToken(APIToken("other")); }, {true}},
        SetterCase{"TokenSame", [](Account& a) { a.setAPIToken(APIToken("token")); }, {}},
        SetterCase{"DeviceNewPassword",
                   [](Account& a) { a.setDevice(Device(DeviceID("device"), Password("new"))); }, {true}},
        SetterCase{"DeviceNewId", [](Account& a) { a.setDevice(Device(DeviceID("x"), Password("secret"))); }, {true}},
        SetterCase{"DeviceSame", [](Account& a) { a.setDevice(Device(DeviceID("device"), Password("secret"))); }, {}},
        SetterCase{"SubscriberNew", [](Account& a) { a.setSubscriberID(SubscriberID("1002")); }, {true}},
        SetterCase{"SubscriberSame", [](Account& a) { a.setSubscriberID(SubscriberID("1001")); }, {}},
        SetterCase{"RegionNew", [](Account& a) { a.setRegionCountryCode(RegionCountryCode("fr")); }, {false}},
        SetterCase{"RegionSame", [](Account& a) { a.setRegionCountryCode(RegionCountryCode("de")); }, {}},
        SetterCase{"ClearToken", [](Account& a) { a.clearAPIToken(); }, {true}},
        SetterCase{"ClearEmptyTokenStillRaises",
                   [](Account& a) {
                       // The token goes from its set value to empty, which is a new value, so this
                       // raises the first true.
                       a.setAPIToken(APIToken());
                       // The token is already empty, yet clearing raises again: clearAPIToken does
                       // not compare values the way the setters do.
                       a.clearAPIToken();
                   },
                   {true, true}},
        SetterCase{"AssignDifferent", [](Account& a) { a.assign(account("1001", "de", "t2", "device", "secret")); },
                   {true}},
        SetterCase{"AssignEqual", [](Account& a) { a = account("1001", "de", "token", "device", "secret"); }, {}}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

// Copying an account copies its values but not its connections, while assign raises through the
// target's own connection.
TEST(Account, CopiesAreDeepAndUnconnected) {
    Account a = account("1001", "de");
    int raised = 0;
    a.connectChanged([&](bool) { ++raised; });
    Account copy(a);
    // Only the copy changes: a keeps its region and a's handler sees nothing.
    copy.setRegionCountryCode(RegionCountryCode("fr"));
    EXPECT_EQ("de", a.regionCountryCode().text());
    EXPECT_EQ(0, raised);
    EXPECT_NE(a, copy);
    a.assign(copy);
    EXPECT_EQ(a, copy);
    // assign from a copy that differs raises exactly once on a.
    EXPECT_EQ(1, raised);
}

// A device is valid only when both its id and its password are set; a default-constructed value
// counts as unset.
TEST(Account, ValuesAndDevice) {
    EXPECT_FALSE(valueIsSet(APIToken()));
    EXPECT_TRUE(valueIsSet(APIToken("t")));
    EXPECT_FALSE(Device(DeviceID("id"), Password()).isValid());
    EXPECT_FALSE(Device(DeviceID(), Password("pw")).isValid());
    EXPECT_TRUE(Device(DeviceID("id"), Password("pw")).isValid());
    SubscriberID a("a"), b("b");
    // swap exchanges the texts of the two ids.
    a.swap(b);
    EXPECT_EQ("b", a.text());
    EXPECT_EQ(SubscriberID("a"), b);
}

// ---------------------------------------------------------------------------------------
TEST(Container, SameLatestAccountChangesNothing) {
    AccountsContainer container;
    container.setLatestLoggedIn(std::make_shared<Account>(account("1001", "de")));
    int raised = 0;
    container.connectChanged([&](bool) { ++raised; });
    // Capture starts after the first account is stored, so only the second call's log lines are
    // checked.
    qvTEST::LogCapture log;
    auto twin = std::make_shared<Account>(account("1001", "de"));  // another object, same content
    // An account equal in content to the stored one is logged and ignored, so the container keeps
    // its own pointer and connects to nothing new.
    container.setLatestLoggedIn(twin);
    EXPECT_TRUE(log.contains("DEBUG", "account", "Accounts same, returning."));
    EXPECT_EQ(0, raised);
    EXPECT_NE(twin, container.latestLoggedIn());
    // The twin is not followed either.
    twin->setAPIToken(APIToken("t"));
    // The twin's change reaches no handler because the container never connected to it.
    EXPECT_EQ(0, raised);
}

TEST(Container, LatestReplacesTheEntryOfItsIdAndIsFollowed) {
    AccountsContainer container;
    auto first = std::make_shared<Account>(account("1001", "de"));
    auto other = std::make_shared<Account>(account("2002"));
    auto second = std::make_shared<Account>(account("1001", "fr"));
    std::vector<bool> raised;
    container.connectChanged([&](bool value) { raised.push_back(value); });
    // Each of the three calls stores something new and raises true. second has the same id as
    // first and so takes over its entry.
    container.setLatestLoggedIn(first);
    container.setLatestLoggedIn(other);
    container.setLatestLoggedIn(second);
    EXPECT_EQ((std::vector<bool>{true, true, true}), raised);
    EXPECT_EQ(second, container.latestLoggedIn());
    // Lookup by id returns the stored shared pointer itself, not a copy.
    EXPECT_EQ(second, container.accountFor(SubscriberID("1001")));
    EXPECT_EQ(other, container.accountFor(SubscriberID("2002")));

    raised.clear();
    // Changes from followed accounts are forwarded with their own value: false for the region
    // change and true for the token change.
    second->setRegionCountryCode(RegionCountryCode("it"));
    other->setAPIToken(APIToken("t"));
    // The replaced account is cut off: its changes no longer reach the container.
    first->setAPIToken(APIToken("stale"));
    // Two values, not three: first's token change is not forwarded.
    EXPECT_EQ((std::vector<bool>{false, true}), raised);
}

TEST(Container, AccountForAnUnknownIdIsNotStored) {
    AccountsContainer container;
    container.setLatestLoggedIn(std::make_shared<Account>(account("a")));
    const std::string before = qvACCTest::documentOf(container);
    // An unknown id yields a new account carrying that id, while the container's document stays as
    // it was.
    auto fresh = container.accountFor(SubscriberID("zzz"));
    EXPECT_EQ("zzz", fresh->subscriberID().text());
    EXPECT_EQ(before, qvACCTest::documentOf(container));
    // An empty container still returns a default account from latestLoggedIn, so dereferencing the
    // result is allowed.
    EXPECT_EQ(Account(), *AccountsContainer().latestLoggedIn());
}

TEST(Container, CopiesShareAccountsButNotConnections) {
    AccountsContainer source;
    int raisedSource = 0, raisedCopy = 0;
    source.connectChanged([&](bool) { ++raisedSource; });
    source.setLatestLoggedIn(std::make_shared<Account>(account("1001", "de")));
    // Copy construction shares the same account objects but takes none of the source's
    // connections.
    AccountsContainer copy(source);
    copy.connectChanged([&](bool) { ++raisedCopy; });
    // A change made through the copy's account is seen by the source, which still follows that
    // account.
    copy.accountFor(SubscriberID("1001"))->setAPIToken(APIToken("through the copy"));
    EXPECT_EQ("through the copy", source.latestLoggedIn()->apiToken().text());
    // The source raises twice, once for storing the account and once for this token change. The
    // copy's handler gets nothing even though the copy holds the account.
    EXPECT_EQ(2, raisedSource);
    EXPECT_EQ(0, raisedCopy);

    AccountsContainer assigned;
    assigned.connectChanged([&](bool) { ++raisedCopy; });
    // Assignment also shares the source's accounts, and it raises nothing on the target's handler.
    assigned = source;
    EXPECT_EQ(source.latestLoggedIn(), assigned.latestLoggedIn());
    EXPECT_EQ(0, raisedCopy);
}

// Under ASan this is the case that matters: the account outlives its container and its
// setters must not reach the destroyed container.
TEST(Container, AccountOutlivingItsContainerIsSafe) {
    auto survivor = std::make_shared<Account>(account("1001"));
    int raised = 0;
    {
        AccountsContainer container;
        container.connectChanged([&](bool) { ++raised; });
        container.setLatestLoggedIn(survivor);
        // A copy is made as well, so both containers are destroyed while survivor stays alive.
        AccountsContainer copy(container);
        // The only raise comes from storing survivor.
        EXPECT_EQ(1, raised);
    }
    // These setters run after both containers are gone; none may reach a handler, so the count
    // stays at one.
    survivor->setAPIToken(APIToken("after"));
    survivor->setRegionCountryCode(RegionCountryCode("fr"));
    survivor->clearAPIToken();
    EXPECT_EQ(1, raised);
}

TEST(Container, FromOneAccount) {
    auto only = std::make_shared<Account>(account("1001", "de"));
    // Constructing from one account stores it and makes it the latest.
    AccountsContainer container(only);
    EXPECT_EQ(only, container.latestLoggedIn());
}

// An account's address changes: its entry moves to the new id, whatever else the list holds.
TEST(Container, ReplacedLatestMovesItsEntryToTheNewId) {
    using Entries = std::vector<Account>;  // stored in this order, the last one the latest
    // Each row lists the entries stored before, the replacement for the latest one, and the
    // entries that must remain. The rows are compared through their written documents.
    const struct {
        const char* name;
        Entries before;
        Account replacement;
        Entries after;
    } cases[] = {
        {"the old entry goes, another account's stays",
         {account("bob", "fr", "tb", "B", "pb"), account("old", "de", "t1", "A", "pa")},
         account("new", "de", "t1", "A", "pa"),
         {account("bob", "fr", "tb", "B", "pb"), account("new", "de", "t1", "A", "pa")}},
        {"an entry stored under the new id is replaced",
         {account("new", "it", "stale", "Z", "pz"), account("old", "de", "t1", "A", "pa")},
         account("new", "de", "t1", "A", "pa"),
         {account("new", "de", "t1", "A", "pa")}},
        {"the same id: as setLatestLoggedIn",
         {account("bob"), account("old", "de", "t1", "A", "pa")},
         account("old", "fr", "t1", "A", "pa"),
         {account("bob"), account("old", "fr", "t1", "A", "pa")}},
        {"nothing stored: the first entry", {}, account("new", "de", "t1", "A", "pa"),
         {account("new", "de", "t1", "A", "pa")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountsContainer container, expected;
        // Entries are stored in order through setLatestLoggedIn, so the last one becomes the
        // latest and is the one replaced.
        for (const Account& a : c.before) container.setLatestLoggedIn(std::make_shared<Account>(a));
        // The expected container is built the same way, so both documents come from the same
        // writer.
        for (const Account& a : c.after) expected.setLatestLoggedIn(std::make_shared<Account>(a));
        // Held before the replacement so the test can later change it and check that the container
        // no longer follows it.
        const auto replaced = container.latestLoggedIn();
        std::vector<bool> raised;
        // Connected only after the setup, so the setup's own signals are not counted.
        container.connectChanged([&](bool value) { raised.push_back(value); });
        const auto replacement = std::make_shared<Account>(c.replacement);
        container.replaceLatestLoggedIn(replacement);
        EXPECT_EQ(qvACCTest::documentOf(expected), qvACCTest::documentOf(container));
        EXPECT_EQ(replacement, container.latestLoggedIn());

        replacement->setAPIToken(APIToken("followed"));
        replaced->setAPIToken(APIToken("cut off"));
        // Two values in all: replaceLatestLoggedIn raises one and the replacement's token change
        // raises the other. The replaced account, now cut off, adds none.
        EXPECT_EQ((std::vector<bool>{true, true}), raised);
    }
}

// A sign-out: no entry keeps a token (an entry of an address the account had before held one),
// every entry keeps the rest, and the list says so once.
TEST(Container, ClearingTheTokensKeepsEveryEntry) {
    AccountsContainer container, expected;
    // Three entries, the first two under other ids, each holding a token.
    for (const Account& a : {account("old", "de", "t1", "A", "pa"), account("bob", "fr", "tb", "B", "pb"),
                             account("new", "de", "t2", "A", "pa")}) {
        container.setLatestLoggedIn(std::make_shared<Account>(a));
    }
    // The same entries with empty tokens: the state expected after clearing.
    for (const Account& a : {account("old", "de", "", "A", "pa"), account("bob", "fr", "", "B", "pb"),
                             account("new", "de", "", "A", "pa")}) {
        expected.setLatestLoggedIn(std::make_shared<Account>(a));
    }
    std::vector<bool> raised;
    container.connectChanged([&](bool value) { raised.push_back(value); });
    // Clearing every entry's token raises once for the whole list, not once per entry.
    container.clearAPITokens();
    EXPECT_EQ(qvACCTest::documentOf(expected), qvACCTest::documentOf(container));
    EXPECT_EQ((std::vector<bool>{true}), raised);
    container.clearAPITokens();  // nothing left to clear: said all the same, as clearAPIToken does
    EXPECT_EQ((std::vector<bool>{true, true}), raised);
    container.latestLoggedIn()->setAPIToken(APIToken("t3"));  // the entries are followed
    EXPECT_EQ((std::vector<bool>{true, true, true}), raised);
    // Clearing an empty container must simply do nothing.
    AccountsContainer().clearAPITokens();  // an empty list
}
