#include "qvIPCNameServiceWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "qvIPCNameServiceSources.h"

namespace qvIPC {
namespace {

// The files the "files" and "compat" sources read, which sources nsswitch.conf names, and the
// sockets of the user-record services nss-systemd asks (a folder whose times move when a socket
// is added or removed).
const char* const kFixedFiles[] = {"/etc/passwd", "/etc/group", "/etc/nsswitch.conf", "/run/systemd/userdb"};
// systemd's drop-in record folders, which nss-systemd reads itself.
const char* const kRecordFolders[] = {"/etc/userdb", "/run/userdb", "/run/host/userdb", "/usr/local/lib/userdb",
                                      "/usr/lib/userdb"};
constexpr std::size_t kFixedCount = std::size(kFixedFiles);
constexpr std::size_t kFolderCount = std::size(kRecordFolders);

// What a change of a folder's names or files is, and of a record file itself (through whichever
// of its names); reads (IN_ACCESS, IN_OPEN) are none, so the look-ups themselves do not count.
constexpr uint32_t kFileEvents = IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF;
constexpr uint32_t kFolderEvents = kFileEvents | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// Whether the entry is a link whose target lies outside its folder: a watch follows it to the
// target's file, but not a link on the way that is pointed elsewhere.
bool leadsOut(int folder, const dirent& entry) {
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    char target[4096];
    const ssize_t length = ::readlinkat(folder, entry.d_name, target, sizeof target);
    if (length < 0) return errno != EINVAL;  // EINVAL: no link after all
    if (static_cast<std::size_t>(length) >= sizeof target) return true;
    return std::string(target, static_cast<std::size_t>(length)).find('/') != std::string::npos;
}

}  // namespace

bool NameServiceWatch::FileState::operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
           changed == other.changed;
}

NameServiceWatch::FileState NameServiceWatch::FileState::of(const std::string& path) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = nanoseconds(info.st_mtim);
    state.changed = nanoseconds(info.st_ctim);
    return state;
}

NameServiceWatch::State NameServiceWatch::state() {
    State state;
    state.files.reserve(kFixedCount + kFolderCount + readThrough_.size());
    for (const char* path : kFixedFiles) state.files.push_back(FileState::of(path));
    for (const char* folder : kRecordFolders) state.files.push_back(FileState::of(folder));
    const std::vector<FileState> folders(state.files.begin() + kFixedCount, state.files.end());
    // Events are read first: any that came after are for the next look.
    const bool events = eventsWaiting();
    const bool retry = unseen_ && std::chrono::steady_clock::now() - unseenSince_ >= kRetryUnseen;
    if (!listed_ || events || retry || folders != listedFolders_) {
        listedFolders_ = folders;
        listFolders();
    }
    for (const std::string& path : readThrough_) state.files.push_back(FileState::of(path));
    state.folderChanges = folderChanges_;
    return state;
}

bool NameServiceWatch::eventsWaiting() {
    if (!inotify_.valid()) return false;
    bool any = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), events, sizeof events);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN: all read. Anything else: the descriptor is no use, so a new one is made.
        return any || !(got < 0 && errno == EAGAIN);
    }
}

void NameServiceWatch::listFolders() {
    ++folderChanges_;
    listed_ = true;
    readThrough_.clear();
    inotify_.reset();  // first, so a process short of descriptors has this one for the new
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    bool seen = inotify_.valid();
    for (std::size_t i = 0; seen && i < kFolderCount; ++i) {
        const std::string folder = kRecordFolders[i];
        // The watch before the listing; no folder (or no folder there now): its appearing moves
        // its state.
        if (::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderEvents) < 0) {
            seen = errno == ENOENT || errno == ENOTDIR;
            continue;
        }
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            seen = errno == ENOENT || errno == ENOTDIR;  // gone since: its state moved
            continue;
        }
        std::size_t entries = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (++entries > kMostRecordFiles) {
                seen = false;
                break;
            }
            // The file itself watched too: a change through another of its names (a hard link
            // elsewhere, made before or after) reaches its own watch, not its folder's.
            const std::string path = folder + "/" + name;
            if (::inotify_add_watch(inotify_.get(), path.c_str(), kFileEvents) < 0 && errno != ENOENT) {
                seen = false;
                break;
            }
            if (leadsOut(::dirfd(listing), *entry)) readThrough_.push_back(path);
        }
        ::closedir(listing);
    }
    unseen_ = !seen;
    if (unseen_) unseenSince_ = std::chrono::steady_clock::now();
}

}  // namespace qvIPC
