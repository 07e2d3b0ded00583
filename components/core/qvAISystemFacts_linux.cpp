// The machine as a Linux system shows it to the identity record:
//   program file   /proc/self/exe
//   desktop        $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
//   local data     $XDG_DATA_HOME, else ~/.local/share
//   common data    /var/lib (the setting QV_SYSTEM_DATA_FOLDER)
//   version        reported as the newest generation (code 13, RS5 and later)
//   description    PRETTY_NAME of /etc/os-release and the kernel release
#include "qvAISystemFacts.h"

#include "qvCORSettings.h"
#include "qvSYSNameService.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace qvAI {
namespace {

namespace fs = boost::filesystem;

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // No home when the look-up fails as when there is no user: the folders below it are then
    // unknown, which their callers handle.
    const qvSYS::UserAnswer user = qvSYS::userById(::getuid());
    return user.found() ? fs::path(user->home) : fs::path();
}

fs::path environmentFolder(const char* variable) {
    const char* value = std::getenv(variable);
    return (value != nullptr && *value == '/') ? fs::path(value) : fs::path();
}

// Unquotes a value of user-dirs.dirs or os-release: "..." with "$HOME" standing for home.
std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

fs::path desktopFromUserDirs(const fs::path& home) {
    fs::path config = environmentFolder("XDG_CONFIG_HOME");
    if (config.empty()) config = home / ".config";
    std::ifstream in((config / "user-dirs.dirs").string());
    std::string line;
    const std::string key = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = unquote(line.substr(key.size()));
        if (value.compare(0, 5, "$HOME") == 0) return home.string() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

class LinuxSystemFacts : public SystemFacts {
public:
    fs::path programFile() const override {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? fs::path(std::string(buffer, static_cast<size_t>(n))) : fs::path();
    }

    fs::path desktopFolder() const override {
        if (fs::path folder = environmentFolder("XDG_DESKTOP_DIR"); !folder.empty()) return folder;
        const fs::path home = homeFolder();
        if (fs::path folder = desktopFromUserDirs(home); !folder.empty()) return folder;
        return home.empty() ? fs::path() : home / "Desktop";
    }

    fs::path localDataFolder() const override {
        if (fs::path folder = environmentFolder("XDG_DATA_HOME"); !folder.empty()) return folder;
        const fs::path home = homeFolder();
        return home.empty() ? fs::path() : home / ".local" / "share";
    }

    fs::path commonDataFolder() const override { return qvCOR::setting(qvCOR::Setting::SystemDataFolder); }

    VersionRecord versionRecord() const override {
        VersionRecord record;
        record.available = true;
        record.major = 6;
        record.minor = 2;
        record.platformId = 2;
        record.kernelAvailable = true;
        record.kernelMajor = 10;
        record.kernelMinor = 0;
        record.kernelBuild = 17763;
        return record;
    }

    std::string osDescription() const override {
        std::string name = "Linux";
        std::ifstream in("/etc/os-release");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 12, "PRETTY_NAME=") == 0) name = unquote(line.substr(12));
        }
        utsname uts{};
        if (::uname(&uts) == 0) name += std::string(", kernel ") + uts.release;
        return name;
    }
};

}  // namespace

std::shared_ptr<const SystemFacts> systemFacts() {
    static const auto facts = std::make_shared<const LinuxSystemFacts>();
    return facts;
}

}  // namespace qvAI
