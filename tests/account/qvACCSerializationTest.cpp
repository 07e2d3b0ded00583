// The account model's documents: exact text, order, and what a hostile count does.
#include "qvACCAccountTestSupport.h"
#include "qvIOMessageRegistry.h"

#include <gtest/gtest.h>


using namespace qvACC;
using namespace qvACC::VPN;
using qvACCTest::account;
using qvACCTest::documentOf;

// registerTypes gives each model type its message name. RegionCountryCode gets none, so typeName
// returns the empty string for it.
TEST(AccountDocument, TypeNamesInOrder) {
    qvIO::MessageRegistry registry;
    registerTypes(registry);
    EXPECT_EQ("com.quenvar.account.api_token", registry.typeName<APIToken>());
    EXPECT_EQ("com.quenvar.account.device", registry.typeName<Device>());
    EXPECT_EQ("com.quenvar.account.device_id", registry.typeName<DeviceID>());
    EXPECT_EQ("com.quenvar.account.password", registry.typeName<Password>());
    EXPECT_EQ("com.quenvar.account.subscriber_id", registry.typeName<SubscriberID>());
    EXPECT_EQ("com.quenvar.account.vpn.account", registry.typeName<Account>());
    EXPECT_EQ("com.quenvar.account.vpn.account_container", registry.typeName<AccountsContainer>());
    EXPECT_EQ("", registry.typeName<RegionCountryCode>());
}

TEST(AccountDocument, WorkedExamples) {
    // A subscriber id is written as a typed message whose text sits two sub blocks deep; each
    // value is on a line that starts with "".
    EXPECT_EQ("msg com.quenvar.account.subscriber_id\n{\n\"\" 1\nsub\n{\nsub\n{\n\"\" 1001\n}\n}\n}\n",
              documentOf(SubscriberID("1001")));
    AccountsContainer container;
    container.setLatestLoggedIn(std::make_shared<Account>(account("1001", "de")));
    EXPECT_EQ(qvACCTest::kOneAccountList, documentOf(container));

    qvACCTest::Objects read;
    // Reading the fixed one-account list gives back a container whose latest account equals the
    // one written.
    ASSERT_TRUE(read.read(qvACCTest::kOneAccountList));
    auto back = read.objects.at(0).as<AccountsContainer>();
    ASSERT_TRUE(back);
    EXPECT_EQ(account("1001", "de"), *back->latestLoggedIn());
}

TEST(AccountDocument, AccountsAreWrittenInIdOrder) {
    AccountsContainer container;
    container.setLatestLoggedIn(std::make_shared<Account>(account("b")));
    container.setLatestLoggedIn(std::make_shared<Account>(account("a")));
    const std::string text = documentOf(container);
    // b is stored first, yet the document opens with the count 2 and the latest id a, and a's
    // entry comes before b's: entries are written sorted by id.
    EXPECT_EQ(0u, text.find("msg com.quenvar.account.vpn.account_container\n{\n\"\" 1\nsub\n{\n\"\" 2\n\"\" a\n"));
    EXPECT_LT(text.find("\n\"\" a\n}"), text.find("\n\"\" b\n}"));
}

TEST(AccountDocument, RoundTripKeepsEveryField) {
    AccountsContainer container;
    // Values containing spaces, quotes, braces and semicolons must survive the text format
    // unchanged.
    const Account full = account("user@example.org", "ZZ", "tok en", "dev-1", "p\"w{d};");
    container.setLatestLoggedIn(std::make_shared<Account>(full));
    container.setLatestLoggedIn(std::make_shared<Account>(account("other")));
    qvACCTest::Objects read;
    ASSERT_TRUE(read.read(documentOf(container)));
    auto back = read.objects.at(0).as<AccountsContainer>();
    EXPECT_EQ(full, *back->accountFor(SubscriberID("user@example.org")));
    EXPECT_EQ("other", back->latestLoggedIn()->subscriberID().text());
    // Writing the read-back container gives identical text, so reading loses nothing the writer
    // emits.
    EXPECT_EQ(documentOf(container), documentOf(*back));
}

namespace {
// An entry of the account list: empty token and device, the id and the region.
std::string entry(const std::string& id, const std::string& region) {
    // Each entry holds four blocks in order: token, device with its id and password, subscriber
    // id, and region. Empty values appear as "" "".
    return "sub\n{\n"
           "sub\n{\nsub\n{\n\"\" \"\"\n}\n}\n"
           "sub\n{\nsub\n{\nsub\n{\n\"\" \"\"\n}\n}\nsub\n{\nsub\n{\n\"\" \"\"\n}\n}\n}\n"
           "sub\n{\nsub\n{\n\"\" " + id + "\n}\n}\n"
           "sub\n{\nsub\n{\n\"\" " + region + "\n}\n}\n"
           "}\n";
}
// Builds the list document from a count, a latest id and raw entry text, so tests can write counts
// the writer would never produce.
std::string list(const std::string& count, const std::string& latest, const std::string& entries) {
    return "msg com.quenvar.account.vpn.account_container\n{\n\"\" 1\nsub\n{\n\"\" " + count + "\n\"\" " + latest +
           "\n" + entries + "}\n}\n";
}
}  // namespace

TEST(AccountDocument, DuplicateIdsReadAsTheLaterEntry) {
    // Checks that the helpers reproduce the writer's own one-account document before they are used
    // to build hand-made input.
    EXPECT_EQ(qvACCTest::kOneAccountList, list("1", "1001", entry("1001", "de")));
    qvACCTest::Objects read;
    // With two entries under one id the later entry wins, and writing the result again gives a
    // count of 1.
    ASSERT_TRUE(read.read(list("2", "1001", entry("1001", "de") + entry("1001", "fr"))));
    auto back = read.objects.at(0).as<AccountsContainer>();
    EXPECT_EQ("fr", back->latestLoggedIn()->regionCountryCode().text());
    EXPECT_EQ(list("1", "1001", entry("1001", "fr")), documentOf(*back));
}

TEST(AccountDocument, HugeCountFailsFast) {
    for (const char* count : {"4294967295", "-1", "2"}) {
        // The read stops at the first missing entry (the second): it neither allocates for
        // nor loops over the announced count.
        qvACCTest::Objects read;
        // The largest 32-bit unsigned count, a negative count, and a count just one above the
        // entries present must each make the read fail.
        EXPECT_FALSE(read.read(list(count, "1001", entry("1001", "de"))));
    }
}

TEST(AccountDocument, EmptyTokenAndDeviceReadBackEmpty) {
    qvACCTest::Objects read;
    // A lone account document with token and device left empty must read back with both still
    // unset.
    ASSERT_TRUE(read.read(documentOf(account("1001", "de"))));
    auto back = read.objects.at(0).as<Account>();
    EXPECT_FALSE(valueIsSet(back->apiToken()));
    EXPECT_FALSE(valueIsSet(back->device().id()));
    EXPECT_EQ("1001", back->subscriberID().text());
    EXPECT_EQ("de", back->regionCountryCode().text());
}
