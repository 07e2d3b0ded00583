#include "qvIPCClientShares.h"

#include <gtest/gtest.h>

namespace {

using Shares = qvIPC::ClientShares;
using Cause = Shares::Refusal::Cause;
constexpr uid_t kMember = 1000;

// The rules of the header, case by case: root, a user holding none, a user holding some, and
// where the table stands; whose doing a refusal is.
TEST(ClientShares, RootAndEveryUsersFirstConnectionAreServedWhateverOthersHold) {
    struct Case {
        const char* name;
        uid_t uid;
        Shares::Standing standing;  // held, users, further
        Cause cause;
        const char* why;
    } cases[] = {
        {"a first connection", kMember, {0, 0, 0}, Cause::None, ""},
        {"a first connection, others holding every further one", kMember, {0, 20, Shares::kFurtherClients}, Cause::None, ""},
        {"a first connection, the last user's place", kMember, {0, Shares::kMaxUsers - 1, 5}, Cause::None, ""},
        {"a first connection, every user's place taken", kMember, {0, Shares::kMaxUsers, 0}, Cause::Others,
         "already 64 users hold a client"},
        {"a further one", kMember, {1, 3, Shares::kFurtherClients - 1}, Cause::None, ""},
        {"a further one, every further one taken", kMember, {2, 5, Shares::kFurtherClients}, Cause::Others,
         "already 2 clients of this user, and the 12 further clients users share are taken"},
        {"a user's last one", kMember, {Shares::kClientsPerUser - 1, 1, Shares::kClientsPerUser - 2}, Cause::None, ""},
        {"over a user's most", kMember, {Shares::kClientsPerUser, 1, 0}, Cause::Own, "already 4 clients of this user"},
        {"over a user's most, the further ones taken too", kMember, {Shares::kClientsPerUser, 4, Shares::kFurtherClients},
         Cause::Own, "already 4 clients of this user"},
        {"root, everything else taken", 0, {3, Shares::kMaxUsers, Shares::kFurtherClients}, Cause::None, ""},
        {"root, its last one", 0, {Shares::kRootClients - 1, 0, 0}, Cause::None, ""},
        {"root, over its own", 0, {Shares::kRootClients, 0, 0}, Cause::Own, "already 16 clients of this user"},
    };
    for (const Case& c : cases) {
        const Shares::Refusal refusal = Shares::refusal(c.uid, c.standing);
        EXPECT_EQ(refusal.cause, c.cause) << c.name;
        EXPECT_EQ(refusal.why, c.why) << c.name;
    }
}

// The table's standing follows the connections added and gone; root's count for nobody else.
TEST(ClientShares, StandingCountsUsersAndFurtherConnections) {
    Shares shares;
    for (uid_t uid : {uid_t{0}, uid_t{0}, kMember, kMember, kMember, uid_t{1001}}) shares.add(uid);
    const Shares::Standing member = shares.standing(kMember);
    EXPECT_EQ(member.held, 3u);
    EXPECT_EQ(member.users, 2u);
    EXPECT_EQ(member.further, 2u);
    EXPECT_EQ(shares.standing(0).held, 2u);
    EXPECT_EQ(shares.standing(1002).held, 0u);
    EXPECT_EQ(shares.served(), 6u);
    shares.remove(kMember);
    shares.remove(1001);
    shares.remove(1001);  // no longer held: nothing
    EXPECT_EQ(shares.standing(kMember).further, 1u);
    EXPECT_EQ(shares.standing(kMember).users, 1u);
    EXPECT_EQ(shares.served(), 4u);
}

// Refusals for others' connections: the first of a spell to log, the rest counted, the count
// once the spell is over or at once when asked (the server stops), naming the first uids.
TEST(ClientShares, RefusalsForOthersConnectionsAreCountedInSpells) {
    Shares shares;
    const Shares::Clock::time_point start{};
    EXPECT_TRUE(shares.crowded(1001, start));
    EXPECT_EQ(shares.crowdedCount(start + Shares::kCrowdedSpell), "") << "nothing counted after the first";
    EXPECT_TRUE(shares.crowded(1001, start + Shares::kCrowdedSpell)) << "a new spell";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(shares.crowded(1001, start + Shares::kCrowdedSpell));
    EXPECT_FALSE(shares.crowded(1002, start + Shares::kCrowdedSpell));
    EXPECT_EQ(shares.crowdedCount(start + Shares::kCrowdedSpell + std::chrono::seconds(59)), "") << "the spell goes on";
    EXPECT_EQ(shares.crowdedCount(start + 2 * Shares::kCrowdedSpell),
              "refused 4 more clients of uids 1001, 1002 in 60 s for other users' connections");
    EXPECT_EQ(shares.crowdedCount(start + 3 * Shares::kCrowdedSpell), "") << "counted once";

    EXPECT_TRUE(shares.crowded(2000, start));
    for (uid_t uid = 2000; uid < 2000 + Shares::kNamedCrowded + 2; ++uid) shares.crowded(uid, start);
    EXPECT_EQ(shares.crowdedCount(start + std::chrono::seconds(5), true),
              "refused 10 more clients of uids 2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007 and others in 5 s for "
              "other users' connections");
}

}  // namespace
