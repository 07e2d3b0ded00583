// The name service's look-ups: a record larger than a first buffer (a group of 2,000 members),
// one beyond the bound (a group of 100,002 members: too large, its own answer), and a look-up
// that fails for real (the process out of descriptors; a source of getgrouplist failing beside
// one that answers) told apart from "no such record". Each runs in a mount namespace of the
// test's own with its /etc/group and nsswitch.conf (qvTESTPrivateMounts.h).
#include "qvSYSNameService.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qvTESTEnvironment.h"
#include "qvTESTNoDescriptorFree.h"
#include "qvTESTPrivateMounts.h"
#include "qvTESTTempFolder.h"

namespace {

const char kLargeGroup[] = "qvlarge";
constexpr std::size_t kMembers = 2000;  // some 42 KB of record
constexpr std::size_t kTooManyMembers = 100002;  // some 1.4 MB: beyond kMostNameServiceRecordBytes
const char kFiles[] = "passwd: files\ngroup: files\n";

// Runs the current test again in private mounts with /etc/group holding the large group of
// `members` members and nsswitch.conf saying this.
qvTEST::MountedRun runWith(const std::string& nsswitch, std::size_t members) {
    qvTEST::TempFolder temp;
    const auto groups = temp.write("group", qvTEST::groupFileWith(kLargeGroup, qvTEST::unusedGid(), members));
    const auto conf = temp.write("nsswitch.conf", nsswitch);
    return qvTEST::runInPrivateMounts({{groups.string(), "/etc/group"}, {conf.string(), "/etc/nsswitch.conf"}});
}

#define QV_RUN_IN_PRIVATE_MOUNTS(nsswitch, members)                         \
    if (!qvTEST::insidePrivateMounts()) {                                   \
        const qvTEST::MountedRun run = runWith((nsswitch), (members));      \
        QV_SKIP_IF_MISSING(run.missing);                                    \
        EXPECT_TRUE(run.passed) << run.output;                              \
        return;                                                             \
    }

bool holds(const std::vector<gid_t>& groups, gid_t group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

TEST(NameService, FindsAGroupOfTwoThousandMembersAndItsMembersGroups) {
    QV_RUN_IN_PRIVATE_MOUNTS(kFiles, kMembers)
    const qvSYS::GroupAnswer byName = qvSYS::groupByName(kLargeGroup);
    ASSERT_TRUE(byName.found()) << "the group of " << kMembers << " members by its name: " << byName.failure();
    EXPECT_EQ(kMembers + 1, byName->members.size());
    EXPECT_EQ("root", byName->members.back());
    const qvSYS::GroupAnswer byId = qvSYS::groupById(byName->gid);
    ASSERT_TRUE(byId.found()) << "by its gid";
    EXPECT_EQ(kLargeGroup, byId->name);
    // nss-files reads the large line again with a larger buffer and leaves ERANGE behind: a
    // whole list all the same.
    const qvSYS::GroupsAnswer rootsGroups = qvSYS::groupsOfUser("root", 0);
    ASSERT_TRUE(rootsGroups.found()) << rootsGroups.failure();
    EXPECT_EQ(0u, rootsGroups->front());
    EXPECT_TRUE(holds(rootsGroups.record(), byName->gid));
}

TEST(NameService, AGroupBeyondTheBoundIsTooLargeNotMissing) {
    QV_RUN_IN_PRIVATE_MOUNTS(kFiles, kTooManyMembers)
    const qvSYS::GroupAnswer byName = qvSYS::groupByName(kLargeGroup);
    EXPECT_TRUE(byName.tooLarge()) << "outcome " << static_cast<int>(byName.outcome());
    EXPECT_EQ("the name service's answer is larger than 1048576 bytes", byName.failure());
    EXPECT_TRUE(qvSYS::groupByName("root").found()) << "a group before it";
}

// Out of descriptors, nss-files cannot open /etc/passwd or /etc/group: every look-up fails, and
// says so; with descriptors free again the same look-ups find their records, and a name nobody
// has is none.
TEST(NameService, ALookUpOutOfDescriptorsFailsAndSaysWhy) {
    QV_RUN_IN_PRIVATE_MOUNTS("passwd: files systemd\ngroup: files systemd\n", 1)
    {
        const qvTEST::NoDescriptorFree shortage;
        const qvSYS::UserAnswer user = qvSYS::userById(0);
        const qvSYS::GroupAnswer group = qvSYS::groupByName("root");
        const qvSYS::GroupsAnswer groups = qvSYS::groupsOfUser("root", 0);
        EXPECT_TRUE(user.failed());
        EXPECT_EQ("Too many open files", user.failure());
        EXPECT_TRUE(group.failed());
        EXPECT_EQ("Too many open files", group.failure());
        EXPECT_TRUE(groups.failed());
        EXPECT_EQ("Too many open files", groups.failure());
    }
    EXPECT_TRUE(qvSYS::userById(0).found());
    EXPECT_TRUE(qvSYS::groupByName("root").found());
    EXPECT_TRUE(qvSYS::groupsOfUser("root", 0).found());
    EXPECT_TRUE(qvSYS::userByName("qvnosuchuser").none());
    EXPECT_TRUE(qvSYS::groupByName("qvnosuchgroup").none());
}

// getgrouplist gives no status: with hesiod failing beside files (no /etc/hesiod.conf), the list
// holds what files gave and errno tells the failure, so the answer is a failure with the part.
TEST(NameService, AGroupListASourceLeftShortIsAFailureWithItsPart) {
    QV_RUN_IN_PRIVATE_MOUNTS("passwd: files\ngroup: files hesiod\n", 1)
    const qvSYS::GroupAnswer large = qvSYS::groupByName(kLargeGroup);
    ASSERT_TRUE(large.found()) << large.failure();
    const qvSYS::GroupsAnswer groups = qvSYS::groupsOfUser("root", 0);
    EXPECT_TRUE(groups.failed());
    EXPECT_FALSE(groups.failure().empty());
    EXPECT_TRUE(holds(groups.record(), large->gid)) << "what files gave";
}
