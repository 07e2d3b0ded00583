#include "qvVPNClientFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "qvIPCProcessArgument.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvVPN {
namespace {

using Path = ClientFolder::Path;
using Clock = std::chrono::steady_clock;

// Bounds of the user database's answers (the kernel's own limit of supplementary groups).
constexpr size_t kMaxPasswdBuffer = 1024 * 1024;
constexpr int kMaxGroups = 65536;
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

bool identityOf(uid_t uid, Identity& identity) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < kMaxPasswdBuffer) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return false;
    identity.uid = uid;
    identity.gid = found->pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        if (count > kMaxGroups) return false;
        groups.resize(static_cast<size_t>(count));
    }
    groups.resize(static_cast<size_t>(count));
    identity.groups = std::move(groups);
    return true;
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
    std::vector<const char*> elements;  // of the folder's path; "." for "/" itself
    std::vector<const char*> names;
    std::vector<const ClientFolder::File*> files;
    std::vector<int> targets;
    std::vector<int> kept;  // sorted: the report's and the targets' descriptors
    int report = -1;
    char* buffer = nullptr;
    timespec deadline{};
};

// Child: system calls only from here on (qvSYS's whole reads and writes are loops of system
// calls, nothing more, so they may be used here).
[[noreturn]] void finish(const Job& job, Report report) {
    qvSYS::writeAll(job.report, &report, sizeof report);
    ::_exit(0);
}

[[noreturn]] void fail(const Job& job, int32_t outcome, int32_t file = 0, int32_t error = 0, uint64_t value = 0) {
    Report report;
    report.outcome = outcome;
    report.file = file;
    report.error = error;
    report.value = value;
    finish(job, report);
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

// Child: the descriptors of the service (its client port among them) are not the child's to
// keep: a child left behind would hold them.
void closeAllBut(const std::vector<int>& kept) {
    unsigned int from = 3;
    for (const int fd : kept) {
        if (static_cast<unsigned int>(fd) > from) ::syscall(SYS_close_range, from, static_cast<unsigned int>(fd) - 1, 0);
        from = static_cast<unsigned int>(fd) + 1;
    }
    ::syscall(SYS_close_range, from, ~0u, 0);
}

[[noreturn]] void readAsRequester(const Job& job) {
    closeAllBut(job.kept);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const Identity& identity = *job.identity;
    if (::syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) fail(job, Report::kNoIdentity);
    ::syscall(SYS_setfsgid, identity.gid);
    if (static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != identity.gid) fail(job, Report::kNoIdentity);
    ::syscall(SYS_setfsuid, identity.uid);
    if (static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) != identity.uid) fail(job, Report::kNoIdentity);

    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || !ownedSafely(folder, identity.uid)) fail(job, Report::kFolderUnreachable);
    for (size_t i = 0; i < job.elements.size(); ++i) {
        const int how = (i + 1 == job.elements.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        folder = ::openat(folder, job.elements[i], how);  // the previous one stays open: the child ends soon
        if (folder < 0 || !ownedSafely(folder, identity.uid)) fail(job, Report::kFolderUnreachable);
    }
    const int32_t count = static_cast<int32_t>(job.files.size());
    for (int32_t i = 0; i < count; ++i) {
        const ClientFolder::File& file = *job.files[static_cast<size_t>(i)];
        const int in = ::openat(folder, job.names[static_cast<size_t>(i)], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        if (in < 0 || ::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) fail(job, Report::kFileUnreachable, i);
        if (file.size && static_cast<uint64_t>(status.st_size) != *file.size) {
            fail(job, Report::kWrongSize, i, 0, static_cast<uint64_t>(status.st_size));
        }
        uint64_t total = 0;
        for (;;) {
            if (pastDeadline(job.deadline)) fail(job, Report::kTooSlow, i);
            const ssize_t read = qvSYS::retryInterrupted([&] { return ::read(in, job.buffer, kCopyBuffer); });
            if (read < 0) fail(job, Report::kReadFailed, i, errno);
            if (read == 0) break;
            total += static_cast<uint64_t>(read);
            if (total > file.cap) fail(job, Report::kTooLarge, i);
            if (!qvSYS::writeAll(job.targets[static_cast<size_t>(i)], job.buffer, static_cast<size_t>(read))) {
                fail(job, Report::kWriteFailed, i, errno);
            }
        }
    }
    finish(job, Report{});
}

// Parent: the child is killed and left to a thread that collects it whenever it ends (a child
// in a request the file system never answers ends only when that file system goes).
void abandonChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != 0) return;
    try {
        std::thread([pid] {
            int ended = 0;
            qvSYS::retryInterrupted([&] { return ::waitpid(pid, &ended, 0); });
        }).detach();
    } catch (const std::system_error&) {
        // Collected by nobody: a zombie until the service ends.
    }
}

enum class Waited { Reported, Silent, TimedOut, Cancelled };

// Parent: the child's report, waiting at most until `until` and giving up once `cancelled`.
Waited awaitReport(int pipe, pid_t pid, Clock::time_point until, const std::function<bool()>& cancelled, Report& report) {
    size_t got = 0;
    char* into = reinterpret_cast<char*>(&report);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            abandonChild(pid);
            return Waited::TimedOut;
        }
        pollfd ready{pipe, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min(left, ClientFolder::kCancelPoll).count()));
        if (polled > 0) {
            const ssize_t read = qvSYS::retryInterrupted([&] { return ::read(pipe, into + got, sizeof report - got); });
            if (read > 0) got += static_cast<size_t>(read);
            if (read <= 0 || got == sizeof report) {
                int status = 0;
                qvSYS::retryInterrupted([&] { return ::waitpid(pid, &status, 0); });
                return got == sizeof report ? Waited::Reported : Waited::Silent;
            }
            continue;
        }
        if (cancelled && cancelled()) {
            abandonChild(pid);
            return Waited::Cancelled;
        }
    }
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

}  // namespace

std::string ClientFolder::unreachable(const Path& path, uid_t requester) {
    return quoted(path) + " cannot be reached as uid " + std::to_string(requester) +
           " (it is missing, not open to that user, a link, or changeable by a user other than it and root)";
}

std::string ClientFolder::copy(const Path& folder, uid_t requester, const std::vector<File>& files,
                               std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    Identity identity;
    if (!identityOf(requester, identity)) return "uid " + std::to_string(requester) + " is no user of this machine";
    std::vector<qvSYS::FileDescriptor> targets;
    for (const File& file : files) {
        targets.emplace_back(::open(file.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!targets.back().valid()) return quoted(file.target) + " cannot be created: " + std::strerror(errno);
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::string("the client's files cannot be read: ") + std::strerror(errno);
    const qvSYS::FileDescriptor reportIn(ends[0]);
    qvSYS::FileDescriptor reportOut(ends[1]);

    Job job;
    job.identity = &identity;
    const Path relative = folder.relative_path();
    std::vector<std::string> elements;
    for (const Path& element : relative) elements.push_back(element.string());
    for (const std::string& element : elements) job.elements.push_back(element.c_str());
    if (job.elements.empty()) job.elements.push_back(".");
    for (const File& file : files) {
        job.names.push_back(file.name.c_str());
        job.files.push_back(&file);
    }
    for (const qvSYS::FileDescriptor& target : targets) job.targets.push_back(target.get());
    job.report = reportOut.get();
    job.kept = job.targets;
    job.kept.push_back(job.report);
    std::sort(job.kept.begin(), job.kept.end());
    std::vector<char> buffer(kCopyBuffer);
    job.buffer = buffer.data();
    ::clock_gettime(CLOCK_MONOTONIC, &job.deadline);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
    job.deadline.tv_sec += static_cast<time_t>(whole.count());
    job.deadline.tv_nsec += static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(limit - whole).count());
    if (job.deadline.tv_nsec >= 1000000000L) {
        job.deadline.tv_sec += 1;
        job.deadline.tv_nsec -= 1000000000L;
    }
    const Clock::time_point until = Clock::now() + limit + kReaderGrace;

    const pid_t pid = ::fork();
    if (pid < 0) return std::string("the client's files cannot be read: ") + std::strerror(errno);
    if (pid == 0) readAsRequester(job);
    reportOut.reset();

    Report report;
    switch (awaitReport(reportIn.get(), pid, until, cancelled, report)) {
        case Waited::TimedOut:
            return "the client's files in " + quoted(folder) + " were not read within " + std::to_string(limit.count()) +
                   " milliseconds";
        case Waited::Cancelled: return "the service is stopping";
        case Waited::Silent: return "the reading of the client's files ended without a word";
        case Waited::Reported: break;
    }
    if (report.outcome != Report::kCopied) return refusalOf(report, folder, requester, files, limit);
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].close()) return quoted(files[i].target) + " cannot be written: " + std::strerror(errno);
    }
    return {};
}

}  // namespace qvVPN
