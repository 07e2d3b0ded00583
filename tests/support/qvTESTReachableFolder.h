#pragma once
// qvTEST::ReachableFolder: a temporary folder of the test's own that every user of the machine
// can reach, for what a test runs or reads as another user (a qvTEST::SystemUser, "nobody"):
// the program, the module and resources it loads, the machine-wide folder it opens, its home.
// Such a user cannot reach the build tree or the test's own temporary folder when either lies
// below a private folder, as a checkout in a user's home (0700 on Debian 12) or a TMPDIR there
// does, so the test copies what the user needs here first, as the service's tests install the
// service where root alone may change it (qvTEST::rootOnlyBase).
//
// The folder lies below the first of $TMPDIR, /tmp and /var/tmp that every user may search up
// to "/" (qvTEST::reachableBase); it and every folder made in it are 0755, and it goes with
// everything in it when the object goes. made() says whether it exists, why() the reason when
// not (a test skips with it). One thread uses it.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>

#include "qvTESTTempFolder.h"

namespace qvTEST {

// The first of $TMPDIR, /tmp and /var/tmp that every user may search, and every folder above
// it; empty, with the reason in `why`, when none is.
boost::filesystem::path reachableBase(std::string& why);

class ReachableFolder {
public:
    ReachableFolder();

    bool made() const { return folder_ != nullptr; }
    const std::string& why() const { return why_; }
    const boost::filesystem::path& path() const { return folder_->path(); }

    // Copies `file` (a program, a module, a resource) to `relative` below the folder (folders
    // made) where every user may read it, and run it when the original may be run; its path.
    boost::filesystem::path copy(const boost::filesystem::path& file, const std::string& relative) const;
    // Copies what the build made at `relative` below the build folder (qvTEST::binaryDir) to the
    // same place below this folder, so that a program finds its <prefix> files as it would there.
    boost::filesystem::path copyFromBuild(const std::string& relative) const;
    // A folder below the folder (parents made, open to every user) that belongs to `uid` and
    // `gid` and is open to them alone (0700), as a user's home or its sub-folders are.
    boost::filesystem::path makeOwnedBy(const std::string& relative, uid_t uid, gid_t gid) const;
    // A folder below the folder (parents made) open to every user, as /var/lib is.
    boost::filesystem::path makeFolder(const std::string& relative) const;

private:
    std::unique_ptr<TempFolder> folder_;
    std::string why_;
};

}  // namespace qvTEST
