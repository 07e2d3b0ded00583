// The ownership check of what root runs: the arguments it refuses before it looks at the disk.
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include "qvFSOwnershipCheck.h"

namespace {

TEST(InstallerCheck, TheUpdateFolderMustBeAnAbsolutePath) {
    boost::filesystem::path resolved;
    EXPECT_EQ(qvFS::installerRefusal("/usr/bin/true", "", resolved), "the update folder is not an absolute path");
    EXPECT_EQ(qvFS::installerRefusal("/usr/bin/true", "relative", resolved), "the update folder is not an absolute path");
    // The folder itself is not an installer below it.
    EXPECT_NE(qvFS::installerRefusal("/usr/bin", "/usr/bin", resolved), "");
}

}  // namespace
