#pragma once
// The user and group databases through the name service (nsswitch.conf's passwd, group and
// initgroups), the one way the product asks them: by the reentrant calls (getpwuid_r,
// getpwnam_r, getgrnam_r, getgrgid_r, getgrouplist), with a buffer that grows while the record
// does not fit (ERANGE), so a group of thousands of members is found like any other.
//
// Bounds: a record is read into at most kMostNameServiceRecordBytes (a group of 2,000 members
// with names of a dozen bytes takes some 42 KB; a record beyond a megabyte is no user or group
// of a machine's own); a user's groups are at most kMostGroupsOfUser (the kernel's own limit of
// supplementary groups). A record beyond its bound is answered as none, as a record the name
// service could not give.
//
// Any thread may call; each call asks the name service itself (nothing is kept here).
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvSYS {

inline constexpr std::size_t kMostNameServiceRecordBytes = 1024 * 1024;
inline constexpr int kMostGroupsOfUser = 65536;

struct UserRecord {
    uid_t uid = 0;
    gid_t gid = 0;  // the primary group
    std::string name;
    std::string home;
};

struct GroupRecord {
    gid_t gid = 0;
    std::string name;
    std::vector<std::string> members;  // as the group database lists them
};

// The record, or none when there is no such user or group, or the name service could not give
// it (errno is not kept: the callers' answer is the same).
std::optional<UserRecord> userById(uid_t uid);
std::optional<UserRecord> userByName(const std::string& name);
std::optional<GroupRecord> groupByName(const std::string& name);
std::optional<GroupRecord> groupById(gid_t gid);

// Every group the user is in (its primary group first, then the others as getgrouplist gives
// them), or none when they could not be had.
std::optional<std::vector<gid_t>> groupsOfUser(const std::string& name, gid_t primaryGroup);

}  // namespace qvSYS
