#include "qvIPCServiceUsers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "qvSYSFileDescriptor.h"
#include "qvSYSNameService.h"
#include "qvSYSReadWrite.h"

namespace qvIPC {
namespace {

constexpr char kPasswd[] = "/etc/passwd";
constexpr char kGroup[] = "/etc/group";
constexpr char kNsswitch[] = "/etc/nsswitch.conf";
// The sockets of the user-record services nss-systemd asks.
constexpr char kUserRecordServices[] = "/run/systemd/userdb";

// A file's whole text; none when it is there but cannot be read (a folder, an error on the way),
// empty when it is not there.
std::optional<std::string> textOf(const char* path) {
    const qvSYS::FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    std::string text;
    if (!qvSYS::readToEnd(file.get(), text)) return std::nullopt;
    return text;
}

// The names in a folder (none: no such folder); nothing when it cannot be listed, or holds more
// than `most`.
std::optional<std::vector<std::string>> namesIn(const char* folder, std::size_t most) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder);
    if (directory == nullptr) {
        if (errno == ENOENT) return names;
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        if (names.size() > most) break;
    }
    ::closedir(directory);
    if (names.size() > most) return std::nullopt;
    return names;
}

// What nsswitch.conf and the sources it names allow to be remembered, read now. Where a reading
// is unsure, the fact it gives is the one that keeps least.
Remembering readRemembering(bool recordsUnseen) {
    // A missing file is glibc's defaults; one there but unreadable, a reading unknown.
    const std::optional<std::string> nsswitch = textOf(kNsswitch);
    if (!nsswitch) return Remembering::Nothing;
    SourceFacts facts;
    for (const char* file : {kPasswd, kGroup}) {
        const std::optional<std::string> text = textOf(file);
        if (!text || compatEntriesIn(*text)) facts.compatEntries = true;
    }
    const auto services = namesIn(kUserRecordServices, kMostRecordFiles);
    if (services) facts.userRecordServices = *services;
    facts.recordsUnseen = recordsUnseen || !services;
    return remembering(readNameServiceSources(*nsswitch), facts);
}

// A decision as the name service gave it, and whether it may be remembered: only where no
// failure could have made it (the table in the header).
struct LookedUp {
    bool member = false;
    std::string why;
    bool keep = false;
    std::optional<gid_t> serviceGroup;
};

LookedUp refusal(std::string why, bool keep) { return {false, std::move(why), keep, std::nullopt}; }

// The user's part, once the service group (`group`, for the words) is found with its gid.
LookedUp lookUpUser(uid_t uid, gid_t serviceGroup, const std::string& group) {
    const std::string who = "uid " + std::to_string(uid);
    const qvSYS::UserAnswer user = qvSYS::userById(uid);
    switch (user.outcome()) {
        case qvSYS::UserAnswer::Outcome::Found:
            break;
        case qvSYS::UserAnswer::Outcome::None:
            return refusal(who + " is no user of this machine", false);
        case qvSYS::UserAnswer::Outcome::TooLarge:
            return refusal("the record of " + who + " is too large to look up: " + user.failure(), true);
        case qvSYS::UserAnswer::Outcome::Failed:
            return refusal("could not look up " + who + ": " + user.failure(), false);
    }
    if (user->gid == serviceGroup) return {true, "", true, std::nullopt};
    const qvSYS::GroupsAnswer groups = qvSYS::groupsOfUser(user->name, user->gid);
    // A list a failed source left short lacks groups; it never holds one the user is not in.
    const std::vector<gid_t>& listed = groups.record();
    if (std::find(listed.begin(), listed.end(), serviceGroup) != listed.end()) return {true, "", true, std::nullopt};
    switch (groups.outcome()) {
        case qvSYS::GroupsAnswer::Outcome::Found:
            return refusal("the user is not a member of " + group, true);
        case qvSYS::GroupsAnswer::Outcome::TooLarge:
            return refusal("the groups of " + who + " are too many: " + groups.failure(), true);
        case qvSYS::GroupsAnswer::Outcome::None:
        case qvSYS::GroupsAnswer::Outcome::Failed:
            break;
    }
    return refusal("could not look up the groups of " + who + ": " + groups.failure(), false);
}

LookedUp lookUp(uid_t uid, const std::string& groupName) {
    const std::string group = "the service group \"" + groupName + "\"";
    const qvSYS::GroupAnswer serviceGroup = qvSYS::groupByName(groupName);
    switch (serviceGroup.outcome()) {
        case qvSYS::GroupAnswer::Outcome::Found:
            break;
        case qvSYS::GroupAnswer::Outcome::None:
            return refusal(group + " does not exist", false);
        case qvSYS::GroupAnswer::Outcome::TooLarge:
            return refusal(group + " is too large to look up: " + serviceGroup.failure(), true);
        case qvSYS::GroupAnswer::Outcome::Failed:
            return refusal("could not look up " + group + ": " + serviceGroup.failure(), false);
    }
    LookedUp decided = lookUpUser(uid, serviceGroup->gid, group);
    decided.serviceGroup = serviceGroup->gid;
    return decided;
}

}  // namespace

ServiceUsers& ServiceUsers::shared() {
    static ServiceUsers users;
    return users;
}

NameServiceWatch::State ServiceUsers::stateFor(Databases which, Remembering& remembering) {
    if (which == Databases::ReadNow || !lastRead_) {
        lastRead_ = watch_.state();
        if (*lastRead_ != rememberingFor_) {
            rememberingFor_ = *lastRead_;
            remembering_ = readRemembering(watch_.recordsUnseen());
        }
    }
    remembering = remembering_;
    return *lastRead_;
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
    NameServiceWatch::State state;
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
    const LookedUp decided = lookUp(uid, groupName);
    if (why != nullptr) *why = decided.why;
    if (decided.keep && rememberable(remembering, uid, decided.serviceGroup)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (groupName == groupName_ && state == state_) {
            if (decided_.size() >= kMostRemembered) decided_.clear();
            decided_[uid] = Decision{decided.member, decided.why};
        }
    }
    return decided.member;
}

}  // namespace qvIPC
