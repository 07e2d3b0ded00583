#pragma once
// qvAI::AppInfo: the program's identity (id, name, version, web-API client key), facts about
// the operating system, and the table of named folders and files every component reads.
//
// An AppInfo is a handle: copies share one record. The record has no lock: it is written
// during start-up on the thread that builds the program's top object (and a per-start copy
// on the service's command thread before it is handed on), and only read afterwards.
#include <array>
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qvAISystemFacts.h"

namespace qvAI {

// Keys of the path table. The names are also written into the update installer's
// parameter file, so they are part of that file's vocabulary.
inline constexpr char kApplicationBinaryPath[] = "kApplicationBinaryPath";
inline constexpr char kApplicationContainerPath[] = "kApplicationContainerPath";
inline constexpr char kApplicationBundlePath[] = "kApplicationBundlePath";
inline constexpr char kApplicationResourcePath[] = "kApplicationResourcePath";
inline constexpr char kServiceBinaryPath[] = "kServiceBinaryPath";
inline constexpr char kApplicationBundleContainerPath[] = "kApplicationBundleContainerPath";
inline constexpr char kUserDesktopPath[] = "kUserDesktopPath";
inline constexpr char kUserCachePath[] = "kUserCachePath";
inline constexpr char kApplicationCachePath[] = "kApplicationCachePath";
inline constexpr char kUserApplicationSupportPath[] = "kUserApplicationSupportPath";
inline constexpr char kApplicationSettingsPath[] = "kApplicationSettingsPath";
inline constexpr char kLocalSystemCachePath[] = "kLocalSystemCachePath";
inline constexpr char kLocalSystemApplicationSupportPath[] = "kLocalSystemApplicationSupportPath";
// Set later by other components.
inline constexpr char kUserCrashLogsPath[] = "kUserCrashLogsPath";
inline constexpr char kAccountSettingsPath[] = "kAccountSettingsPath";
inline constexpr char kOpenVPNBinaryPath[] = "kOpenVPNBinaryPath";
inline constexpr char kOpenVPNConfigFilePath[] = "kOpenVPNConfigFilePath";
inline constexpr char kOpenVPNTempConfigFilePath[] = "kOpenVPNTempConfigFilePath";
inline constexpr char kOpenVPNcipherConfigFilePath[] = "kOpenVPNcipherConfigFilePath";

// The service's and the client's program file names in the program folder (Linux programs
// carry no ".exe").
inline constexpr char kServiceBinaryName[] = "QuenvarService";
inline constexpr char kClientBinaryName[] = "QuenvarVPN";

using Path = boost::filesystem::path;
using PathTable = std::map<std::string, Path>;
using StartupBlock = std::array<uint8_t, 64>;

class AppInfo {
public:
    // Fills the thirteen keys from this machine. Nothing is created on disk.
    AppInfo(const std::string& id, const std::string& name, const std::string& version);
    // The same from the given machine facts (tests hand in a fake machine).
    AppInfo(const std::string& id, const std::string& name, const std::string& version,
            std::shared_ptr<const SystemFacts> facts);

    // The process-wide instance: null until set, never cleared. Not a copy: the caller keeps
    // the object alive for the program's life.
    static void setInstance(AppInfo* info);
    static AppInfo* instance();

    const std::string& id() const;
    const std::string& name() const;
    const std::string& version() const;
    const std::string& clientAPIKey() const;
    void setClientAPIKey(const std::string& key);

    // The stored path, or an empty path when the key is not in the table (no entry is added).
    const Path& path(const std::string& key) const;
    // Replaces any entry of the key; stores the path as given.
    void setPath(const std::string& key, const Path& path);
    // Stores the path only when the key is absent or holds an empty path; true when stored.
    bool setPathIfUnset(const std::string& key, const Path& path);
    const PathTable& paths() const;

    // The version code, computed anew on every call (and may set the RS5 flag).
    int windowsVersion() const;
    bool isRS5OrLater() const;
    std::string osDescription() const;
    std::string platformId() const;    // "win-x86-32": the web API's name for this client build
    std::string architecture() const;  // "64" for a 64-bit process, else "32"

    void setStartupBlock(const StartupBlock& block);
    // This build sends no extra request header: both texts are empty.
    std::pair<std::string, std::string> extraRequestHeader() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
};

}  // namespace qvAI
