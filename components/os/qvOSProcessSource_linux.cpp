// The process table from /proc (see qvOSProcessSource.h).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "qvOSProcessSource.h"

namespace qvOS {
namespace {

// A program replaced or removed while it runs keeps its link, with this suffix.
const std::string kDeletedSuffix = " (deleted)";

// The most read of a command line: a first argument longer than a path can be names no
// program (and the rest of the line is never needed).
constexpr size_t kCommandLineBytes = 4096;

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Up to `limit` bytes of a /proc file (its size there reads 0, so it is read to its end);
// false when it cannot be opened or read.
bool readProcFile(const std::string& path, size_t limit, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.assign(limit, '\0');
    size_t done = 0;
    bool ok = true;
    while (done < limit) {
        const ssize_t n = ::read(fd, &text[done], limit - done);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    return ok;
}

bool parseId(const char* text, uint32_t& id) {
    if (*text == '\0') return false;
    unsigned long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 0xFFFFFFFFul) return false;
    }
    id = static_cast<uint32_t>(value);
    return true;
}

class ProcSource : public ProcessSource {
public:
    explicit ProcSource(std::string root) : root_(std::move(root)) {}

    bool processIds(std::vector<uint32_t>& ids) const override {
        DIR* folder = opendir(root_.c_str());
        if (folder == nullptr) return false;
        std::vector<uint32_t> found;
        while (const dirent* entry = readdir(folder)) {
            uint32_t id = 0;
            if (parseId(entry->d_name, id)) found.push_back(id);
        }
        closedir(folder);
        ids.swap(found);
        return true;
    }

    std::string programName(uint32_t id) const override {
        const std::string link = entry(id, "exe");
        char target[4096];
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0) return std::string();
        std::string path(target, static_cast<size_t>(length));
        if (path.size() > kDeletedSuffix.size() &&
            path.compare(path.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0) {
            path.resize(path.size() - kDeletedSuffix.size());
        }
        return baseName(path);
    }

    std::string commandLineName(uint32_t id) const override {
        std::string line;
        if (!readProcFile(entry(id, "cmdline"), kCommandLineBytes, line)) return std::string();
        const size_t end = line.find('\0');
        if (end == std::string::npos && line.size() == kCommandLineBytes) return std::string();  // cut: no name
        return baseName(line.substr(0, end));
    }

    std::string commandName(uint32_t id) const override {
        std::string name;
        if (!readProcFile(entry(id, "comm"), kCommandNameLength + 1, name)) return std::string();
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

private:
    std::string entry(uint32_t id, const char* name) const { return root_ + "/" + std::to_string(id) + "/" + name; }

    std::string root_;
};

}  // namespace

std::shared_ptr<const ProcessSource> systemProcessSource(const std::string& procRoot) {
    return std::make_shared<ProcSource>(procRoot);
}

}  // namespace qvOS
