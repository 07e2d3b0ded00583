#pragma once
// qvTEST::FuseFolder: a folder served by this test program over FUSE (the kernel's /dev/fuse,
// spoken here directly: no library), mounted on an existing folder for as long as the object
// lives. What a user's own FUSE mount can do to a program that reads from it: a file whose
// reads are answered slowly, or never.
//
// The folder (the mount's root) holds only the files added before mounting, each a regular
// file; the folder is owned by the given user and group (0700), the files likewise (0600).
// The mount lets every user in (allow_other) and leaves permission checks to the kernel
// (default_permissions), as a file system on disk does. Reads are direct (no page cache), so
// each read() of a reader reaches the server.
//
// Needs root and /dev/fuse; made() says whether it is mounted, why() why not (a test skips
// with it). The destructor unmounts (lazily) and ends the connection, which fails every read
// still waiting with an error, so a reader held by it comes free.
//
// The server runs on a thread of its own; the public calls may come from any thread.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvTEST {

class FuseFolder {
public:
    struct File {
        std::string content;  // what reads give
        uint64_t size = 0;    // the size the file claims (at least the content's)
        bool stalled = false; // reads are never answered
        std::chrono::milliseconds readDelay{0};  // each read is answered after this
        std::size_t readLimit = 0;               // at most this many bytes a read (0: as asked)
    };

    FuseFolder(const boost::filesystem::path& mountPoint, uid_t owner, gid_t group, std::map<std::string, File> files);
    ~FuseFolder();
    FuseFolder(const FuseFolder&) = delete;
    FuseFolder& operator=(const FuseFolder&) = delete;

    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // How many reads of the file have arrived (answered or not).
    int reads(const std::string& name) const;

private:
    void serve();
    void handle(const std::vector<char>& request, std::size_t length);
    void reply(uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0);

    boost::filesystem::path mountPoint_;
    uid_t owner_;
    gid_t group_;
    std::vector<std::pair<std::string, File>> files_;  // node id = index + 2 (1 is the root)
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool mounted_ = false;
    std::thread server_;
    mutable std::mutex mutex_;
    std::map<std::string, int> reads_;  // guarded by mutex_
    std::string why_;
};

}  // namespace qvTEST
