/*
 * Makes per-test folders with mkdtemp and removes them recursively when the owning object is
 * destroyed, with helpers that write and read whole files there. rootOnlyBase walks from each
 * candidate folder up to "/", checking ownership and write bits. waitForText polls a file through
 * eventually until its content counts as whole.
 */
#include "qvTESTTempFolder.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "qvTESTEventually.h"

namespace qvTEST {

namespace {

boost::filesystem::path temporaryBase() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

boost::filesystem::path rootOnlyBase(std::string& why) {
    const auto untrusted = [](const boost::filesystem::path& folder) -> std::string {
        for (boost::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
            struct stat status {};
            // lstat judges a symbolic link itself rather than its target; a folder passes only
            // when it is owned by uid 0 and has no group or other write bit. For "/var/lib" the
            // loop checks "/var/lib", "/var" and "/".
            if (::lstat(p.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
                return "\"" + p.string() + "\" is not root's alone";
            }
            if (p == p.root_path()) break;
        }
        return {};
    };
    // On disk first: an installed tree holds a copy of a program of tens of megabytes, and
    // /run is a small memory file system on most machines.
    for (const char* candidate : {"/var/lib", "/run", "/root"}) {
        const std::string reason = untrusted(candidate);
        if (reason.empty()) return candidate;
        why += (why.empty() ? "" : "; ") + reason;
    }
    why = "no folder that only root can change is here: " + why;
    return {};
}

TempFolder::TempFolder() : TempFolder(temporaryBase()) {}

TempFolder::TempFolder(const boost::filesystem::path& base) {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::string pattern = (base / "qvtest-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

boost::filesystem::path TempFolder::write(const std::string& relative, const std::string& content) const {
    const boost::filesystem::path file = path_ / relative;
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
    return file;
}

std::string TempFolder::read(const boost::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened yields an empty string.
    content << in.rdbuf();
    return content.str();
}

std::string waitForText(const boost::filesystem::path& file, std::chrono::milliseconds timeout, const WholeText& whole) {
    const auto endsALine = [](const std::string& text) { return !text.empty() && text.back() == '\n'; };
    std::string text;
    eventually(
        [&] {
            text = TempFolder::read(file);
            // Each poll rereads the whole file, every 10 ms. By default "ok" keeps the wait going
            // and "ok\n" ends it; on time-out the text from the last read is returned.
            return whole ? whole(text) : endsALine(text);
        },
        timeout, std::chrono::milliseconds(10));
    return text;
}

}  // namespace qvTEST
