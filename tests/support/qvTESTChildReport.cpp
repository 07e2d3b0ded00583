/*
 * Reads back the key=value report written by the child program's report mode, and writes
 * executable /bin/sh scripts for tests.
 */
#include "qvTESTChildReport.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>

namespace qvTEST {

std::set<std::string> ChildReport::descriptors() const {
    std::set<std::string> fds;
    const auto found = values.find("fds");
    if (found == values.end()) return fds;
    const std::string& list = found->second;
    for (std::string::size_type begin = 0; begin <= list.size();) {
        const auto comma = list.find(',', begin);
        // Splits on commas and skips empty pieces: "0,1,,2" gives {"0", "1", "2"}; the set
        // compares text, so "10" sorts before "2".
        const std::string fd = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        if (!fd.empty()) fds.insert(fd);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return fds;
}

ChildReport readChildReport(const boost::filesystem::path& file) {
    ChildReport report;
    std::ifstream in(file.string());
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Lines without '=' are skipped; splitting at the first '=' keeps any later '=' in the
        // value, and a repeated key keeps its last value.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        if (key == "arg") {
            report.args.push_back(line.substr(eq + 1));
        } else {
            report.values[key] = line.substr(eq + 1);
        }
    }
    return report;
}

boost::filesystem::path writeShellScript(const boost::filesystem::path& file, const std::string& body, mode_t mode) {
    boost::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed before chmod runs.
    std::ofstream(file.string()) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), mode);
    return file;
}

}  // namespace qvTEST
