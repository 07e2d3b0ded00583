#pragma once
// qvDMNTest::ServiceInstallation: the service program installed in a temporary folder,
// <prefix>/bin/QuenvarService (a copy of the built program), for the tests that run it. As root
// the prefix lies in a folder only root can change (qvTEST::rootOnlyBase) and nothing in it can
// be written but by its owner, since the service run as root starts from no other installation
// (daemon/qvDMNInstallationCheck.h). The folder goes with the object. One thread uses it.
#include <boost/filesystem/path.hpp>
#include <string>

#include "qvTESTTempFolder.h"

namespace qvDMNTest {

class ServiceInstallation {
public:
    ServiceInstallation();
    boost::filesystem::path prefix() const { return folder_.path() / "prefix"; }
    boost::filesystem::path program() const { return prefix() / "bin" / "QuenvarService"; }
    // Writes a file below the prefix (folders made); like every file there, its owner's alone to write.
    void write(const std::string& relative, const std::string& content) const;
    // Copies a file to a place below the prefix, the same way.
    void copy(const boost::filesystem::path& file, const std::string& relative) const;

private:
    qvTEST::TempFolder folder_;
};

}  // namespace qvDMNTest
