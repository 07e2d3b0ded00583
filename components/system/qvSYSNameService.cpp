#include "qvSYSNameService.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>

namespace qvSYS {
namespace {

constexpr std::size_t kFirstRecordBytes = 4096;

// Runs a reentrant look-up, call(entry, buffer, size, &found), with a buffer that doubles while
// the record does not fit; the entry when one was found. The one growing loop of the product's
// look-ups.
template <typename Entry, typename Call>
const Entry* lookUp(Entry& entry, std::vector<char>& buffer, Call call) {
    buffer.resize(kFirstRecordBytes);
    for (;;) {
        Entry* found = nullptr;
        const int error = call(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMostNameServiceRecordBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 ? found : nullptr;
    }
}

std::optional<UserRecord> userFrom(const passwd* entry) {
    if (entry == nullptr) return std::nullopt;
    UserRecord user;
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    if (entry->pw_name != nullptr) user.name = entry->pw_name;
    if (entry->pw_dir != nullptr) user.home = entry->pw_dir;
    return user;
}

std::optional<GroupRecord> groupFrom(const group* entry) {
    if (entry == nullptr) return std::nullopt;
    GroupRecord record;
    record.gid = entry->gr_gid;
    if (entry->gr_name != nullptr) record.name = entry->gr_name;
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
        record.members.emplace_back(*member);
    }
    return record;
}

}  // namespace

std::optional<UserRecord> userById(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    return userFrom(lookUp(entry, buffer, [uid](passwd* e, char* b, std::size_t n, passwd** r) {
        return ::getpwuid_r(uid, e, b, n, r);
    }));
}

std::optional<UserRecord> userByName(const std::string& name) {
    passwd entry{};
    std::vector<char> buffer;
    return userFrom(lookUp(entry, buffer, [&name](passwd* e, char* b, std::size_t n, passwd** r) {
        return ::getpwnam_r(name.c_str(), e, b, n, r);
    }));
}

std::optional<GroupRecord> groupByName(const std::string& name) {
    group entry{};
    std::vector<char> buffer;
    return groupFrom(lookUp(entry, buffer, [&name](group* e, char* b, std::size_t n, group** r) {
        return ::getgrnam_r(name.c_str(), e, b, n, r);
    }));
}

std::optional<GroupRecord> groupById(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    return groupFrom(lookUp(entry, buffer, [gid](group* e, char* b, std::size_t n, group** r) {
        return ::getgrgid_r(gid, e, b, n, r);
    }));
}

std::optional<std::vector<gid_t>> groupsOfUser(const std::string& name, gid_t primaryGroup) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // getgrouplist says how many there are when they do not fit; they may grow in between.
    while (::getgrouplist(name.c_str(), primaryGroup, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size()) || count > kMostGroupsOfUser) return std::nullopt;
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace qvSYS
