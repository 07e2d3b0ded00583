#pragma once
// What the tests of child processes share: the report the child program's "report" mode writes
// (qvTESTChildProgram.cpp), read back, and small shell scripts to start.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvTEST {

// The report's "key=value" lines; its "arg" lines collected in order.
struct ChildReport {
    std::map<std::string, std::string> values;
    std::vector<std::string> args;

    // The descriptors the child had open (its "fds" line).
    std::set<std::string> descriptors() const;
};

ChildReport readChildReport(const boost::filesystem::path& file);

// Writes a /bin/sh script (parent folders made) and gives it the mode; its path.
boost::filesystem::path writeShellScript(const boost::filesystem::path& file, const std::string& body,
                                         mode_t mode = 0755);

}  // namespace qvTEST
