/*
 * Builds the program identity behind an AppInfo handle. The constructor stores id, name and
 * version in a shared Record and sets the RS5 flag from the version record. It fills the path
 * table from the machine facts: program folders from the program file, data folders from the local
 * and common data folders. Every accessor works on that one Record, so a change through one copy
 * shows in all. The process-wide pointer is a plain global.
 */
#include "qvAIAppInfo.h"

namespace qvAI {
namespace {

AppInfo* gInstance = nullptr;

// Keys filled by the constructor keep "." in place of an empty path, so callers never
// meet an empty folder.
Path currentFolderRule(const Path& path) { return path.empty() ? Path(".") : path; }

}  // namespace

struct AppInfo::Record {
    std::string id, name, version, clientAPIKey;
    bool rs5 = false;
    StartupBlock startupBlock{};
    PathTable paths;
    std::shared_ptr<const SystemFacts> facts;
};

AppInfo::AppInfo(const std::string& id, const std::string& name, const std::string& version)
    : AppInfo(id, name, version, systemFacts()) {}

AppInfo::AppInfo(const std::string& id, const std::string& name, const std::string& version,
                 std::shared_ptr<const SystemFacts> facts)
    : record_(std::make_shared<Record>()) {
    Record& r = *record_;
    r.id = id;
    r.name = name;
    r.version = version;
    r.facts = std::move(facts);
    // Called for its side effect of setting the RS5 flag, which isRS5OrLater only reads.
    windowsVersion();

    // Example: /opt/q/QuenvarVPN gives /opt/q for the program folders, /opt/q/QuenvarService for
    // the service and /opt for the bundle container. An empty program file gives "." for the
    // folders but the bare "QuenvarService" for the service.
    const Path programFile = r.facts->programFile();
    r.paths[kApplicationBinaryPath] = currentFolderRule(programFile);
    Path working = programFile.parent_path();
    r.paths[kApplicationContainerPath] = currentFolderRule(working);
    r.paths[kApplicationBundlePath] = currentFolderRule(working);
    r.paths[kApplicationResourcePath] = currentFolderRule(working);
    r.paths[kServiceBinaryPath] = currentFolderRule(working / kServiceBinaryName);
    working = working.parent_path();
    r.paths[kApplicationBundleContainerPath] = currentFolderRule(working);

    const Path localData = r.facts->localDataFolder();
    const Path commonData = r.facts->commonDataFolder();
    // Both cache keys share the id-based folder, while the support, settings and system folders
    // are named after the program name.
    const std::string cacheFolder = "com.quenvar." + id;
    r.paths[kUserDesktopPath] = currentFolderRule(r.facts->desktopFolder());
    r.paths[kUserCachePath] = currentFolderRule(localData / cacheFolder);
    r.paths[kApplicationCachePath] = currentFolderRule(localData / cacheFolder);
    r.paths[kUserApplicationSupportPath] = currentFolderRule(localData / name);
    r.paths[kApplicationSettingsPath] = currentFolderRule(localData / name);
    r.paths[kLocalSystemCachePath] = currentFolderRule(commonData / name);
    r.paths[kLocalSystemApplicationSupportPath] = currentFolderRule(commonData / name);
}

void AppInfo::setInstance(AppInfo* info) { gInstance = info; }
AppInfo* AppInfo::instance() { return gInstance; }

const std::string& AppInfo::id() const { return record_->id; }
const std::string& AppInfo::name() const { return record_->name; }
const std::string& AppInfo::version() const { return record_->version; }
const std::string& AppInfo::clientAPIKey() const { return record_->clientAPIKey; }
void AppInfo::setClientAPIKey(const std::string& key) { record_->clientAPIKey = key; }

const Path& AppInfo::path(const std::string& key) const {
    static const Path kEmpty;
    const auto found = record_->paths.find(key);
    // A miss returns a static empty path, so no entry is inserted and the reference stays valid.
    return found == record_->paths.end() ? kEmpty : found->second;
}

void AppInfo::setPath(const std::string& key, const Path& path) { record_->paths[key] = path; }

bool AppInfo::setPathIfUnset(const std::string& key, const Path& path) {
    // operator[] inserts an empty entry for an absent key, which the check then treats as unset.
    Path& stored = record_->paths[key];
    if (!stored.empty()) return false;
    stored = path;
    return true;
}

const PathTable& AppInfo::paths() const { return record_->paths; }

int AppInfo::windowsVersion() const {
    // It is a const method yet may rewrite the flag, since the Record is reached through the
    // shared pointer.
    return versionCode(record_->facts->versionRecord(), &record_->rs5);
}

bool AppInfo::isRS5OrLater() const { return record_->rs5; }
std::string AppInfo::osDescription() const { return record_->facts->osDescription(); }
std::string AppInfo::platformId() const { return "win-x86-32"; }
// This is the pointer size of the process, not of the operating system.
std::string AppInfo::architecture() const { return sizeof(void*) == 8 ? "64" : "32"; }
void AppInfo::setStartupBlock(const StartupBlock& block) { record_->startupBlock = block; }
std::pair<std::string, std::string> AppInfo::extraRequestHeader() const { return {}; }

}  // namespace qvAI
