#include "qvSYSNameService.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>

namespace qvSYS {
namespace {

constexpr std::size_t kFirstRecordBytes = 4096;

// nss-files reads every line it passes into the caller's buffer, so the record that does not fit
// is the one looked for, or one before it.
std::string tooLargeRecord() {
    return "the name service's answer is larger than " + std::to_string(kMostNameServiceRecordBytes) + " bytes";
}

// Runs a reentrant look-up, call(entry, buffer, size, &found), with a buffer that doubles while
// the record does not fit; the answer made of the entry by `make`. The one growing loop of the
// product's look-ups.
template <typename Record, typename Entry, typename Call, typename Make>
NameServiceAnswer<Record> lookUp(Call call, Make make) {
    Entry entry{};
    std::vector<char> buffer(kFirstRecordBytes);
    for (;;) {
        Entry* found = nullptr;
        const int error = call(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMostNameServiceRecordBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ERANGE) return NameServiceAnswer<Record>::ofTooLarge(tooLargeRecord());
        if (error != 0) return NameServiceAnswer<Record>::ofFailure(std::strerror(error));
        if (found == nullptr) return NameServiceAnswer<Record>::ofNone();
        return NameServiceAnswer<Record>::ofRecord(make(*found));
    }
}

UserRecord userFrom(const passwd& entry) {
    UserRecord user;
    user.uid = entry.pw_uid;
    user.gid = entry.pw_gid;
    if (entry.pw_name != nullptr) user.name = entry.pw_name;
    if (entry.pw_dir != nullptr) user.home = entry.pw_dir;
    return user;
}

GroupRecord groupFrom(const group& entry) {
    GroupRecord record;
    record.gid = entry.gr_gid;
    if (entry.gr_name != nullptr) record.name = entry.gr_name;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        record.members.emplace_back(*member);
    }
    return record;
}

// Whether errno after getgrouplist is as the sources leave it after a whole answer: untouched,
// ESRCH (nss-systemd's "no such user"), or ERANGE (nss-files' buffer for a large group, which it
// grows and reads again). Anything else is a source's failure.
bool wholeList(int error) { return error == 0 || error == ESRCH || error == ERANGE; }

}  // namespace

UserAnswer userById(uid_t uid) {
    return lookUp<UserRecord, passwd>(
        [uid](passwd* e, char* b, std::size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); }, userFrom);
}

UserAnswer userByName(const std::string& name) {
    return lookUp<UserRecord, passwd>(
        [&name](passwd* e, char* b, std::size_t n, passwd** r) { return ::getpwnam_r(name.c_str(), e, b, n, r); },
        userFrom);
}

GroupAnswer groupByName(const std::string& name) {
    return lookUp<GroupRecord, group>(
        [&name](group* e, char* b, std::size_t n, group** r) { return ::getgrnam_r(name.c_str(), e, b, n, r); },
        groupFrom);
}

GroupAnswer groupById(gid_t gid) {
    return lookUp<GroupRecord, group>(
        [gid](group* e, char* b, std::size_t n, group** r) { return ::getgrgid_r(gid, e, b, n, r); }, groupFrom);
}

GroupsAnswer groupsOfUser(const std::string& name, gid_t primaryGroup) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // getgrouplist says how many there are when they do not fit; they may grow in between.
    // Every call asks every source again, so errno is read after the last one alone.
    for (;;) {
        errno = 0;
        if (::getgrouplist(name.c_str(), primaryGroup, groups.data(), &count) >= 0) break;
        if (count > kMostGroupsOfUser) {
            return GroupsAnswer::ofTooLarge("the user is in more than " + std::to_string(kMostGroupsOfUser) + " groups");
        }
        // Not a count that did not fit: glibc had no memory for its own list.
        if (count <= static_cast<int>(groups.size())) return GroupsAnswer::ofFailure(std::strerror(ENOMEM));
        groups.resize(static_cast<std::size_t>(count));
    }
    const int error = errno;
    groups.resize(static_cast<std::size_t>(count));
    if (!wholeList(error)) return GroupsAnswer::ofFailure(std::strerror(error), std::move(groups));
    return GroupsAnswer::ofRecord(std::move(groups));
}

}  // namespace qvSYS
