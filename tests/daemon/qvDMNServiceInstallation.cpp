#include "qvDMNServiceInstallation.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "qvTESTEnvironment.h"

namespace qvDMNTest {
namespace {

namespace fs = boost::filesystem;

// Where the installed tree goes: as root, below a folder only root can change.
fs::path installationBase() {
    std::string why;
    const fs::path base = ::geteuid() == 0 ? qvTEST::rootOnlyBase(why) : fs::path();
    return base.empty() ? fs::temp_directory_path() : base;
}

// An installation's files and folders are writable by their owner alone, whatever the umask.
void ownerWritesOnly(const fs::path& tree) {
    fs::permissions(tree, fs::remove_perms | fs::group_write | fs::others_write);
    for (fs::recursive_directory_iterator it(tree), end; it != end; ++it) {
        if (fs::is_symlink(it->symlink_status())) continue;
        fs::permissions(it->path(), fs::remove_perms | fs::group_write | fs::others_write);
    }
}

}  // namespace

ServiceInstallation::ServiceInstallation() : folder_(installationBase()) {
    copy(fs::path(qvTEST::binaryDir()) / "bin" / "QuenvarService", "bin/QuenvarService");
}

void ServiceInstallation::write(const std::string& relative, const std::string& content) const {
    folder_.write("prefix/" + relative, content);
    ownerWritesOnly(prefix());
}

void ServiceInstallation::copy(const fs::path& file, const std::string& relative) const {
    fs::create_directories((prefix() / relative).parent_path());
    fs::copy_file(file, prefix() / relative);
    ownerWritesOnly(prefix());
}

}  // namespace qvDMNTest
