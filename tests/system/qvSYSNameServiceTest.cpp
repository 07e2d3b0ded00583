// The name service's look-ups with a record larger than a first buffer: a group of 2,000 members
// in an /etc/group bound over the machine's in a mount namespace of the test's own.
#include "qvSYSNameService.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qvTESTEnvironment.h"
#include "qvTESTPrivateMounts.h"
#include "qvTESTTempFolder.h"

namespace {

const char kLargeGroup[] = "qvlarge";
constexpr std::size_t kMembers = 2000;  // some 42 KB of record

}  // namespace

TEST(NameService, FindsAGroupOfTwoThousandMembersAndItsMembersGroups) {
    if (!qvTEST::insidePrivateMounts()) {
        qvTEST::TempFolder temp;
        const auto groups = temp.write("group", qvTEST::groupFileWith(kLargeGroup, qvTEST::unusedGid(), kMembers));
        const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{groups.string(), "/etc/group"}});
        QV_SKIP_IF_MISSING(run.missing);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    const auto byName = qvSYS::groupByName(kLargeGroup);
    ASSERT_TRUE(byName) << "the group of " << kMembers << " members by its name";
    EXPECT_EQ(kMembers + 1, byName->members.size());
    EXPECT_EQ("root", byName->members.back());
    const auto byId = qvSYS::groupById(byName->gid);
    ASSERT_TRUE(byId) << "by its gid";
    EXPECT_EQ(kLargeGroup, byId->name);
    const auto rootsGroups = qvSYS::groupsOfUser("root", 0);
    ASSERT_TRUE(rootsGroups);
    EXPECT_EQ(0u, rootsGroups->front());
    EXPECT_NE(rootsGroups->end(), std::find(rootsGroups->begin(), rootsGroups->end(), byName->gid));
}
