#include "qvIPCServiceUsers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

namespace qvIPC {
namespace {

constexpr char kNsswitch[] = "/etc/nsswitch.conf";
// What the "files" and "systemd" sources read.
const char* const kDatabaseFiles[] = {"/etc/passwd", "/etc/group", kNsswitch, "/etc/userdb", "/run/userdb",
                                      "/run/host/userdb", "/usr/local/lib/userdb", "/usr/lib/userdb"};
// A name service record larger than this is no user or group of this machine's.
constexpr std::size_t kMostRecordBytes = 1024 * 1024;

ServiceUsers::FileState stateOf(const char* path) {
    ServiceUsers::FileState state;
    struct stat info {};
    if (::stat(path, &info) != 0) return state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    state.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return state;
}

// Whether nsswitch.conf takes users, groups and group lists only from the sources whose files
// are watched ("files", "systemd"). Action items ("[NOTFOUND=return]") are no sources.
bool watchedSourcesOnly() {
    std::ifstream file(kNsswitch);
    if (!file) return false;
    static const std::set<std::string> kWatched = {"files", "systemd"};
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string database;
        if (!(words >> database) || (database != "passwd:" && database != "group:" && database != "initgroups:")) {
            continue;
        }
        for (std::string source; words >> source;) {
            if (source.front() == '[') continue;
            if (kWatched.count(source) == 0) return false;
        }
    }
    return true;
}

// Runs a reentrant name-service call with a buffer that grows while the record does not fit.
template <typename Entry, typename Call>
bool findRecord(Entry& entry, std::vector<char>& buffer, Call call) {
    buffer.resize(4096);
    for (;;) {
        Entry* found = nullptr;
        const int error = call(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMostRecordBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr;
    }
}

bool inGroup(uid_t uid, gid_t group) {
    passwd user{};
    std::vector<char> buffer;
    if (!findRecord(user, buffer, [uid](passwd* e, char* b, std::size_t n, passwd** r) {
            return ::getpwuid_r(uid, e, b, n, r);
        })) {
        return false;
    }
    if (user.pw_gid == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group) return true;
    }
    return false;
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

std::vector<ServiceUsers::FileState> ServiceUsers::databases(bool& rememberable) {
    std::vector<FileState> states;
    for (const char* path : kDatabaseFiles) states.push_back(stateOf(path));
    const FileState& nsswitch = states[2];
    if (!(nsswitch == nsswitchRead_) || nsswitch.inode == 0) {
        nsswitchRead_ = nsswitch;
        nsswitchRememberable_ = nsswitch.inode != 0 && watchedSourcesOnly();
    }
    rememberable = nsswitchRememberable_;
    return states;
}

std::vector<ServiceUsers::FileState> ServiceUsers::stateFor(Databases which, bool& rememberable) {
    if (which == Databases::ReadNow || lastRead_.empty()) lastRead_ = databases(rememberable);
    rememberable = nsswitchRememberable_;
    return lastRead_;
}

bool ServiceUsers::member(uid_t uid, const std::string& groupName, std::string* why, Databases which) {
    std::vector<FileState> state;
    bool rememberable = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = stateFor(which, rememberable);
        if (groupName != groupName_ || state != state_) {
            decided_.clear();
            groupName_ = groupName;
            state_ = state;
        }
        const auto found = decided_.find(uid);
        if (rememberable && found != decided_.end()) {
            if (why != nullptr) *why = found->second.why;
            return found->second.member;
        }
    }
    // The databases were read after their state was taken: a change meanwhile has a new state,
    // which the next decision sees.
    Decision decision;
    group entry{};
    std::vector<char> buffer;
    const bool exists = findRecord(entry, buffer, [&groupName](group* e, char* b, std::size_t n, group** r) {
        return ::getgrnam_r(groupName.c_str(), e, b, n, r);
    });
    decision.member = exists && inGroup(uid, entry.gr_gid);
    if (!decision.member) {
        decision.why = !exists ? "the service group \"" + groupName + "\" does not exist"
                               : "the user is not a member of the service group \"" + groupName + "\"";
    }
    if (why != nullptr) *why = decision.why;
    if (rememberable) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (groupName == groupName_ && state == state_) {
            if (decided_.size() >= kMostRemembered) decided_.clear();
            decided_[uid] = decision;
        }
    }
    return decision.member;
}

}  // namespace qvIPC
