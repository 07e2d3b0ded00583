#pragma once
// The user and group databases through the name service (nsswitch.conf's passwd, group and
// initgroups), the one way the product asks them: by the reentrant calls (getpwuid_r,
// getpwnam_r, getgrnam_r, getgrgid_r, getgrouplist), with a buffer that grows while the record
// does not fit (ERANGE), so a group of thousands of members is found like any other.
//
// Every look-up tells three answers apart, as a caller that remembers or logs an answer needs:
// the record; none (the name service says there is no such user or group); and a look-up that
// could not be made (a source failed: the process has no descriptor free, a file cannot be
// read, a directory does not answer), with its reason. Which is which, as glibc (2.36) tells it:
//   getpwuid_r and kin   0 and a record: found. 0 and none: none, as far as the sources that
//                        answered go: glibc passes on only the last source's status, so a source
//                        before it that failed ("files" out of descriptors while "systemd"
//                        answers "no such group") shows nowhere; a caller must not take "none"
//                        for a fact it keeps. Any other return is a failure (ERANGE with the
//                        buffer at its bound: the record is too large, below).
//   getgrouplist         no status at all: it asks every source and lists what they gave. A
//                        source that failed leaves its errno behind, so the list is whole only
//                        when errno is as the sources leave it after a whole answer (0, ESRCH
//                        from nss-systemd's "no such user", or ERANGE from nss-files, which grows
//                        its buffer for a large group and reads it again); any other errno: the
//                        list may lack that source's groups, a failure (with the groups found so
//                        far).
//
// Bounds: a record is read into at most kMostNameServiceRecordBytes (a group of 2,000 members
// with names of a dozen bytes takes some 42 KB; a record beyond a megabyte is no user or group
// of a machine's own); a user's groups are at most kMostGroupsOfUser (the kernel's own limit of
// supplementary groups). A look-up whose answer does not fit is answered as too large, its own
// answer: the record is there (or, for nss-files, which reads every line it passes into the
// buffer, one before it in the file), and no retry changes that while the databases stay as
// they are.
//
// Any thread may call; each call asks the name service itself (nothing is kept here).
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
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

// What a look-up came to. No conversion to bool: each caller says what it does with each.
template <typename Record>
class NameServiceAnswer {
public:
    enum class Outcome {
        Found,     // the record
        None,      // no such user or group, as far as the sources that answered go (see above)
        TooLarge,  // there is one, beyond this product's bound (failure() says which)
        Failed,    // the look-up could not be made (failure() says why)
    };

    static NameServiceAnswer ofRecord(Record record) { return {Outcome::Found, std::move(record), {}}; }
    static NameServiceAnswer ofNone() { return {Outcome::None, {}, {}}; }
    static NameServiceAnswer ofTooLarge(std::string why) { return {Outcome::TooLarge, {}, std::move(why)}; }
    // `partial`: what was found before the source failed (a user's groups), else nothing.
    static NameServiceAnswer ofFailure(std::string why, Record partial = {}) {
        return {Outcome::Failed, std::move(partial), std::move(why)};
    }

    Outcome outcome() const { return outcome_; }
    bool found() const { return outcome_ == Outcome::Found; }
    bool none() const { return outcome_ == Outcome::None; }
    bool failed() const { return outcome_ == Outcome::Failed; }
    bool tooLarge() const { return outcome_ == Outcome::TooLarge; }
    // The record when found; for a user's groups that failed, those found before the failure.
    const Record& record() const { return record_; }
    const Record* operator->() const { return &record_; }
    // Why it is too large or failed ("Too many open files"); empty otherwise.
    const std::string& failure() const { return failure_; }

private:
    NameServiceAnswer(Outcome outcome, Record record, std::string failure)
        : outcome_(outcome), record_(std::move(record)), failure_(std::move(failure)) {}

    Outcome outcome_;
    Record record_;
    std::string failure_;
};

using UserAnswer = NameServiceAnswer<UserRecord>;
using GroupAnswer = NameServiceAnswer<GroupRecord>;
using GroupsAnswer = NameServiceAnswer<std::vector<gid_t>>;

UserAnswer userById(uid_t uid);
UserAnswer userByName(const std::string& name);
GroupAnswer groupByName(const std::string& name);
GroupAnswer groupById(gid_t gid);

// Every group the user is in: its primary group first, then the others as getgrouplist gives
// them. None is no answer here: a user in no other group has its primary group alone.
GroupsAnswer groupsOfUser(const std::string& name, gid_t primaryGroup);

}  // namespace qvSYS
