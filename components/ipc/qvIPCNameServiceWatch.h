#pragma once
// qvIPC::NameServiceWatch: whether a file the user and group databases come from may have
// changed since it last looked, told for a few stat calls whatever the number of systemd's
// record files (qvIPCServiceUsers.h says why the service asks, and which files).
//
// What each look (state()) costs:
//   - a stat of each of /etc/passwd, /etc/group, /etc/nsswitch.conf, /run/systemd/userdb and the
//     record folders (/etc/userdb, /run/userdb, /run/host/userdb, /usr/local/lib/userdb,
//     /usr/lib/userdb): a file replaced or rewritten; a folder appearing, going, replaced or
//     mounted over, a name added to it, removed or renamed into place (its times move);
//   - one read of an inotify descriptor that watches every record folder there is and every
//     file in them: a record file rewritten in place, or given another owner or mode, changes the
//     file, not its folder (IN_MODIFY, IN_CLOSE_WRITE, IN_ATTRIB), and a change made through
//     another name of the file (a hard link elsewhere) reaches the file's own watch alone;
//   - a stat of each record folder entry that is a link leading out of its folder, read through
//     the link: the file's watch follows the link to its target, but a link on the way pointed
//     elsewhere changes nothing watched. Debian's and systemd's own folders hold none (the links
//     they make, "1000.user" to "alice.user", stay in their folder).
// Only when the folders changed (a stat differs, or the descriptor holds an event) are they
// listed again, under a new inotify descriptor whose watches are in place before the listing:
// a change made meanwhile shows at the next look. That look costs a watch for each record file
// (some 4 ms for 2,000 here); the looks after it, the few stat calls above.
//
// Where the record folders cannot be seen whole, recordsUnseen() says so and nothing about
// systemd's records may be kept: a folder beyond kMostRecordFiles entries (the listing is
// bounded), one that cannot be watched or listed (no inotify descriptor or watch to be had: the
// process's descriptors or the user's watches, fs.inotify.max_user_watches, used up). Such a look is tried again with the next
// look a second later at the earliest (kRetryUnseen), so a lasting shortage costs no listing per
// look.
//
// Not thread-safe: its owner calls it under its own lock (ServiceUsers's mutex).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvSYSFileDescriptor.h"

namespace qvIPC {

class NameServiceWatch {
public:
    static constexpr auto kRetryUnseen = std::chrono::seconds(1);

    // The state of one file or folder (all zero: there is none). Two states differ when any field
    // does: a file replaced (device, inode), rewritten (size, modification time) or given another
    // owner or mode (change time).
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const FileState& other) const;
        bool operator!=(const FileState& other) const { return !(*this == other); }
        static FileState of(const std::string& path);
    };

    // The databases' files as one look saw them: equal to an earlier look's when nothing was seen
    // to change in between.
    struct State {
        std::vector<FileState> files;  // the fixed paths, then the entries read through (above)
        std::uint64_t folderChanges = 0;  // changes of the record folders seen so far
        bool operator==(const State& other) const {
            return folderChanges == other.folderChanges && files == other.files;
        }
        bool operator!=(const State& other) const { return !(*this == other); }
    };


    State state();
    // Whether the last listing could not see every record folder whole (above).
    bool recordsUnseen() const { return unseen_; }

private:
    void listFolders();
    bool eventsWaiting();

    qvSYS::FileDescriptor inotify_;
    std::vector<FileState> listedFolders_;  // the folders' states the listing was made under
    std::vector<std::string> readThrough_;  // the entries a stat reads through at each look
    std::uint64_t folderChanges_ = 0;
    bool listed_ = false;
    bool unseen_ = false;
    std::chrono::steady_clock::time_point unseenSince_;
};

}  // namespace qvIPC
