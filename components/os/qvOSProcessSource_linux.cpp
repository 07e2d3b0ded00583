// The process table from /proc (see qvOSProcessSource.h).
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "qvOSProcessSource.h"

namespace qvOS {
namespace {

// A program replaced or removed while it runs keeps its link, with this suffix.
const std::string kDeletedSuffix = " (deleted)";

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
        const std::string link = root_ + "/" + std::to_string(id) + "/exe";
        char target[4096];
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0) return std::string();
        std::string path(target, static_cast<size_t>(length));
        if (path.size() > kDeletedSuffix.size() &&
            path.compare(path.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0) {
            path.resize(path.size() - kDeletedSuffix.size());
        }
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

private:
    std::string root_;
};

}  // namespace

std::shared_ptr<const ProcessSource> systemProcessSource(const std::string& procRoot) {
    return std::make_shared<ProcSource>(procRoot);
}

}  // namespace qvOS
