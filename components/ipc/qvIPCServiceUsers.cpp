#include "qvIPCServiceUsers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "qvSYSNameService.h"

namespace qvIPC {
namespace {

constexpr char kPasswd[] = "/etc/passwd";
constexpr char kGroup[] = "/etc/group";
constexpr char kNsswitch[] = "/etc/nsswitch.conf";
// The sockets of the user-record services nss-systemd asks.
constexpr char kUserRecordServices[] = "/run/systemd/userdb";
// systemd's drop-in record folders, which nss-systemd reads itself.
const char* const kRecordFolders[] = {"/etc/userdb", "/run/userdb", "/run/host/userdb", "/usr/local/lib/userdb",
                                      "/usr/lib/userdb"};

// The names in a folder, sorted; at most `most` + 1 of them (none: no such folder).
std::vector<std::string> namesIn(const char* folder, std::size_t most) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder);
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        if (names.size() > most) break;
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file holds a line of compat's "+" or "-" entries.
bool compatEntriesIn(const char* path) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && (line.front() == '+' || line.front() == '-')) return true;
    }
    return false;
}

// What nsswitch.conf and the sources it names allow to be remembered, read now.
Remembering readRemembering() {
    // A missing file is glibc's defaults; one there but unreadable, a reading unknown.
    std::string text;
    std::ifstream file(kNsswitch);
    if (file) {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return Remembering::Nothing;
    } else if (::access(kNsswitch, F_OK) == 0 || errno != ENOENT) {
        return Remembering::Nothing;
    }
    SourceFacts facts;
    facts.compatEntries = compatEntriesIn(kPasswd) || compatEntriesIn(kGroup);
    facts.userRecordServices = namesIn(kUserRecordServices, kMostRecordFiles);
    for (const char* folder : kRecordFolders) {
        if (namesIn(folder, kMostRecordFiles).size() > kMostRecordFiles) facts.tooManyRecordFiles = true;
    }
    return remembering(readNameServiceSources(text), facts);
}

// The state of every file the databases come from: the fixed ones, then each record folder's
// files (a record rewritten in place changes its file, not its folder).
std::vector<ServiceUsers::FileState> databaseState() {
    std::vector<ServiceUsers::FileState> states;
    for (const char* path : {kPasswd, kGroup, kNsswitch, kUserRecordServices}) {
        states.push_back(ServiceUsers::FileState::of(path));
    }
    for (const char* folder : kRecordFolders) {
        states.push_back(ServiceUsers::FileState::of(folder));
        if (states.back().inode == 0) continue;
        for (const std::string& name : namesIn(folder, kMostRecordFiles)) {
            states.push_back(ServiceUsers::FileState::of(std::string(folder) + "/" + name));
        }
    }
    return states;
}

bool inGroup(uid_t uid, gid_t group) {
    const auto user = qvSYS::userById(uid);
    if (!user) return false;
    if (user->gid == group) return true;
    const auto groups = qvSYS::groupsOfUser(user->name, user->gid);
    return groups && std::find(groups->begin(), groups->end(), group) != groups->end();
}

}  // namespace

bool ServiceUsers::FileState::operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
           changed == other.changed;
}

ServiceUsers& ServiceUsers::shared() {
    static ServiceUsers users;
    return users;
}

ServiceUsers::FileState ServiceUsers::FileState::of(const std::string& path) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    state.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return state;
}

std::vector<ServiceUsers::FileState> ServiceUsers::stateFor(Databases which, Remembering& remembering) {
    if (which == Databases::ReadNow || lastRead_.empty()) {
        lastRead_ = databaseState();
        if (lastRead_ != rememberingFor_) {
            rememberingFor_ = lastRead_;
            remembering_ = readRemembering();
        }
    }
    remembering = remembering_;
    return lastRead_;
}

Remembering ServiceUsers::remembering() {
    std::lock_guard<std::mutex> lock(mutex_);
    return remembering_;
}

std::size_t ServiceUsers::remembered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return decided_.size();
}

bool ServiceUsers::member(uid_t uid, const std::string& groupName, std::string* why, Databases which) {
    std::vector<FileState> state;
    Remembering remembering = Remembering::Nothing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = stateFor(which, remembering);
        if (groupName != groupName_ || state != state_) {
            decided_.clear();
            groupName_ = groupName;
            state_ = state;
        }
        const auto found = decided_.find(uid);
        if (found != decided_.end()) {
            if (why != nullptr) *why = found->second.why;
            return found->second.member;
        }
    }
    // The databases were read after their state was taken: a change meanwhile has a new state,
    // which the next decision sees.
    Decision decision;
    const auto serviceGroup = qvSYS::groupByName(groupName);
    decision.member = serviceGroup && inGroup(uid, serviceGroup->gid);
    if (!decision.member) {
        decision.why = !serviceGroup ? "the service group \"" + groupName + "\" does not exist"
                                     : "the user is not a member of the service group \"" + groupName + "\"";
    }
    if (why != nullptr) *why = decision.why;
    if (rememberable(remembering, uid, serviceGroup ? std::optional<gid_t>(serviceGroup->gid) : std::nullopt)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (groupName == groupName_ && state == state_) {
            if (decided_.size() >= kMostRemembered) decided_.clear();
            decided_[uid] = decision;
        }
    }
    return decision.member;
}

}  // namespace qvIPC
