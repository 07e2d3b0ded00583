#pragma once
// A test that needs the machine's own files to say something else (an /etc/group with a group
// of thousands of members) runs its checks again in a child of the test program, in a mount
// namespace of its own where each given file is seen at the machine's path, in a copy of its
// folder taken when the child starts: the machine's files stay as they are for everyone else, a
// change to them after the start (another test adding a user) is not seen, and the copies go with
// the child.
//
//     TEST(Suite, Name) {
//         if (!qvTEST::insidePrivateMounts()) {
//             ... write the files ...
//             const qvTEST::MountedRun run = qvTEST::runInPrivateMounts({{file, "/etc/group"}});
//             QV_SKIP_IF_MISSING(run.missing);
//             EXPECT_TRUE(run.passed) << run.output;
//             return;
//         }
//         ... the checks, against the bound files ...
//     }
//
// Needs root and mount namespaces (unshare); `missing` says which is not there.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qvTEST {

struct BoundFile {
    std::string file;  // this test's
    std::string over;  // the machine's path it is seen at
};

struct MountedRun {
    std::string missing;  // not empty: the run could not be made (the reason to skip)
    bool passed = false;  // the current test ran there and passed
    std::string output;   // the child's output, for a failure's message
};

// Whether this process is the child that runs a test with the binds in place.
bool insidePrivateMounts();

// Runs the current test (its full name as the filter) again in a child in a mount namespace of
// its own with the files bound; waits for it, two minutes at most.
MountedRun runInPrivateMounts(const std::vector<BoundFile>& binds);

// The machine's /etc/group with one more line: the group, its gid, `members` members (names of
// their own that need no user) and root last.
std::string groupFileWith(const std::string& name, gid_t gid, std::size_t members);
// A gid no group of the machine has.
gid_t unusedGid();

}  // namespace qvTEST
