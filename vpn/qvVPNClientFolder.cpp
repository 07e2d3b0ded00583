#include "qvVPNClientFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvIPCProcessArgument.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSForkedCall.h"
#include "qvSYSNameService.h"
#include "qvSYSReadWrite.h"

namespace qvVPN {
namespace {

using Path = ClientFolder::Path;
using Clock = std::chrono::steady_clock;

constexpr size_t kCopyBuffer = 64 * 1024;
// The child checks the deadline itself before every read; it is killed only when a read has
// not come back this long after the deadline.
constexpr std::chrono::milliseconds kReaderGrace{1000};

// Who the requester is to the file system: its uid, its primary group and every group it is in.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// Empty when the identity was had, else why not. The groups must be whole: the reading acts as
// the requester, and a group a failed source left out would turn a readable file unreachable.
std::string identityOf(uid_t uid, Identity& identity) {
    const std::string who = "uid " + std::to_string(uid);
    const qvSYS::UserAnswer user = qvSYS::userById(uid);
    if (user.none()) return who + " is no user of this machine";
    if (!user.found()) return "could not look up " + who + ": " + user.failure();
    const qvSYS::GroupsAnswer groups = qvSYS::groupsOfUser(user->name, user->gid);
    if (!groups.found()) return "could not look up the groups of " + who + ": " + groups.failure();
    identity.uid = uid;
    identity.gid = user->gid;
    identity.groups = groups.record();
    return "";
}

// The child's one word to the parent, written whole to a pipe before it ends.
struct Report {
    enum Outcome : int32_t {
        kCopied,
        kNoIdentity,
        kFolderUnreachable,
        kFileUnreachable,
        kWrongSize,
        kTooLarge,
        kReadFailed,
        kWriteFailed,
        kTooSlow
    };
    int32_t outcome = kCopied;
    int32_t file = 0;   // the file it is about
    int32_t error = 0;  // errno of a failed read or write
    uint64_t value = 0; // the size a file of the wrong size has
};

// Everything the child works with, prepared by the parent: the child allocates nothing.
struct Job {
    const Identity* identity = nullptr;
    std::vector<std::string> elementTexts;
    std::vector<const char*> elements;  // of the folder's path; "." for "/" itself
    std::vector<const char*> names;
    std::vector<const ClientFolder::File*> files;
    std::vector<int> targets;
    std::vector<char> bufferSpace;
    char* buffer = nullptr;
    timespec deadline{};
};

Report failure(int32_t outcome, int32_t file = 0, int32_t error = 0, uint64_t value = 0) {
    Report report;
    report.outcome = outcome;
    report.file = file;
    report.error = error;
    report.value = value;
    return report;
}

// Child: whether the open folder is root's or the requester's, and writable by nobody else.
bool ownedSafely(int fd, uid_t requester) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != 0 && status.st_uid != requester) return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool pastDeadline(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Child: takes the requester's file-system identity.
bool becomeRequester(const Identity& identity) {
    if (::syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) return false;
    ::syscall(SYS_setfsgid, identity.gid);
    if (static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != identity.gid) return false;
    ::syscall(SYS_setfsuid, identity.uid);
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == identity.uid;
}

// Child: the named folder, open for reading, or -1 when the walk stops on the way. The folders
// before it stay open: the child ends soon.
int openFolder(const Job& job) {
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || !ownedSafely(folder, job.identity->uid)) return -1;
    for (size_t i = 0; i < job.elements.size(); ++i) {
        const int how = (i + 1 == job.elements.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        folder = ::openat(folder, job.elements[i], how);
        if (folder < 0 || !ownedSafely(folder, job.identity->uid)) return -1;
    }
    return folder;
}

// Child: file `i` of the open folder copied to its target.
Report copyFile(const Job& job, int folder, int32_t i) {
    const ClientFolder::File& file = *job.files[static_cast<size_t>(i)];
    const int in = ::openat(folder, job.names[static_cast<size_t>(i)], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (in < 0 || ::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) return failure(Report::kFileUnreachable, i);
    if (file.size && static_cast<uint64_t>(status.st_size) != *file.size) {
        return failure(Report::kWrongSize, i, 0, static_cast<uint64_t>(status.st_size));
    }
    uint64_t total = 0;
    for (;;) {
        if (pastDeadline(job.deadline)) return failure(Report::kTooSlow, i);
        const ssize_t read = qvSYS::retryInterrupted([&] { return ::read(in, job.buffer, kCopyBuffer); });
        if (read < 0) return failure(Report::kReadFailed, i, errno);
        if (read == 0) return Report{};
        total += static_cast<uint64_t>(read);
        if (total > file.cap) return failure(Report::kTooLarge, i);
        if (!qvSYS::writeAll(job.targets[static_cast<size_t>(i)], job.buffer, static_cast<size_t>(read))) {
            return failure(Report::kWriteFailed, i, errno);
        }
    }
}

// Child: system calls only, and qvSYS's whole reads and writes, which promise to be no more
// (qvSYSReadWrite.h).
Report readAsRequester(const Job& job) {
    if (!becomeRequester(*job.identity)) return failure(Report::kNoIdentity);
    const int folder = openFolder(job);
    if (folder < 0) return failure(Report::kFolderUnreachable);
    const int32_t count = static_cast<int32_t>(job.files.size());
    for (int32_t i = 0; i < count; ++i) {
        const Report copied = copyFile(job, folder, i);
        if (copied.outcome != Report::kCopied) return copied;
    }
    return Report{};
}

std::string quoted(const Path& path) { return qvIPC::quotedPath(path.string()); }

// Parent: the report as a refusal.
std::string refusalOf(const Report& report, const Path& folder, uid_t requester, const std::vector<ClientFolder::File>& files,
                      std::chrono::milliseconds limit) {
    if (report.outcome == Report::kNoIdentity) return "the reading cannot take the identity of uid " + std::to_string(requester);
    if (report.outcome == Report::kFolderUnreachable) return ClientFolder::unreachable(folder, requester);
    if (report.file < 0 || static_cast<size_t>(report.file) >= files.size()) return "the reading reported nonsense";
    const ClientFolder::File& file = files[static_cast<size_t>(report.file)];
    const Path source = folder / file.name;
    switch (report.outcome) {
        case Report::kFileUnreachable: return ClientFolder::unreachable(source, requester);
        case Report::kWrongSize:
            return quoted(source) + " has " + std::to_string(report.value) + " bytes, not the offered update's " +
                   std::to_string(file.size.value_or(0));
        case Report::kTooLarge: return quoted(source) + " is larger than " + std::to_string(file.cap) + " bytes";
        case Report::kReadFailed: return quoted(source) + " cannot be read: " + std::strerror(report.error);
        case Report::kWriteFailed: return quoted(file.target) + " cannot be written: " + std::strerror(report.error);
        case Report::kTooSlow:
            return quoted(source) + " was not copied within " + std::to_string(limit.count()) + " milliseconds";
        default: return "the reading reported nonsense";
    }
}

void prepare(Job& job, const Path& folder, const std::vector<ClientFolder::File>& files,
             const std::vector<qvSYS::FileDescriptor>& targets, std::chrono::milliseconds limit) {
    for (const Path& element : folder.relative_path()) job.elementTexts.push_back(element.string());
    for (const std::string& element : job.elementTexts) job.elements.push_back(element.c_str());
    if (job.elements.empty()) job.elements.push_back(".");
    for (const ClientFolder::File& file : files) {
        job.names.push_back(file.name.c_str());
        job.files.push_back(&file);
    }
    for (const qvSYS::FileDescriptor& target : targets) job.targets.push_back(target.get());
    job.bufferSpace.resize(kCopyBuffer);
    job.buffer = job.bufferSpace.data();
    ::clock_gettime(CLOCK_MONOTONIC, &job.deadline);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
    job.deadline.tv_sec += static_cast<time_t>(whole.count());
    job.deadline.tv_nsec += static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(limit - whole).count());
    if (job.deadline.tv_nsec >= 1000000000L) {
        job.deadline.tv_sec += 1;
        job.deadline.tv_nsec -= 1000000000L;
    }
}

}  // namespace

std::string ClientFolder::unreachable(const Path& path, uid_t requester) {
    return quoted(path) + " cannot be reached as uid " + std::to_string(requester) +
           " (it is missing, not open to that user, a link, or changeable by a user other than it and root)";
}

std::string ClientFolder::copy(const Path& folder, uid_t requester, const std::vector<File>& files,
                               std::chrono::milliseconds limit, const std::function<bool()>& cancelled,
                               const std::function<void(bool)>& readerAlive) {
    Identity identity;
    if (const std::string refusal = identityOf(requester, identity); !refusal.empty()) return refusal;
    std::vector<qvSYS::FileDescriptor> targets;
    for (const File& file : files) {
        targets.emplace_back(::open(file.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!targets.back().valid()) return quoted(file.target) + " cannot be created: " + std::strerror(errno);
    }
    Job job;
    job.identity = &identity;
    prepare(job, folder, files, targets, limit);
    qvSYS::ForkedCall call;
    call.kept = job.targets;
    call.deadline = Clock::now() + limit + kReaderGrace;
    call.cancelled = cancelled;
    if (readerAlive) {
        readerAlive(true);
        call.collected = [readerAlive] { readerAlive(false); };
    }
    Report report;
    const qvSYS::ForkedOutcome outcome = qvSYS::runForked(call, report, [&job] { return readAsRequester(job); });
    switch (outcome.end) {
        case qvSYS::ForkedEnd::NotStarted:
            return std::string("the client's files cannot be read: ") + std::strerror(outcome.error);
        case qvSYS::ForkedEnd::TimedOut:
            return "the client's files in " + quoted(folder) + " were not read within " + std::to_string(limit.count()) +
                   " milliseconds";
        case qvSYS::ForkedEnd::Cancelled: return "the service is stopping";
        case qvSYS::ForkedEnd::Silent: return "the reading of the client's files ended without a word";
        case qvSYS::ForkedEnd::Reported: break;
    }
    if (report.outcome != Report::kCopied) return refusalOf(report, folder, requester, files, limit);
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].close()) return quoted(files[i].target) + " cannot be written: " + std::strerror(errno);
    }
    return {};
}

}  // namespace qvVPN
