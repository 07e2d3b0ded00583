/*
 * Serves a fixed set of read-only files by speaking the FUSE kernel protocol directly over
 * /dev/fuse. The constructor checks for root, opens the device, mounts with that descriptor, makes
 * a wake pipe and starts the server thread; any failed step records why_ and stops there. serve
 * waits on both descriptors, reads one request at a time and passes it to handle, which decodes
 * the header, answers by opcode and sends the answer through reply. The root is node FUSE_ROOT_ID
 * and each file is node index + 2. The read counts are shared with reads() under mutex_.
 */
#include "qvTESTFuseFolder.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvTEST {
namespace {

constexpr uint64_t kRootNode = FUSE_ROOT_ID;
// Offered to the kernel as max_write in the INIT answer; kRequestBuffer is sized from it.
constexpr uint32_t kMaxWrite = 4096;
// Big enough for any request with writes of kMaxWrite (the kernel refuses smaller buffers).
constexpr std::size_t kRequestBuffer = 64 * 1024;
// How long the kernel may cache lookups and attributes before it asks again.
constexpr uint64_t kValidSeconds = 1;

}  // namespace

// files_ is copied from the map, so it is in name order, and node ids follow that order: with
// files "a" and "b", "a" is node 2 and "b" is node 3.
FuseFolder::FuseFolder(const boost::filesystem::path& mountPoint, uid_t owner, gid_t group,
                       std::map<std::string, File> files)
    : mountPoint_(mountPoint), owner_(owner), group_(group), files_(files.begin(), files.end()) {
    // Every early return leaves the later members at their defaults, which the destructor's checks
    // rely on.
    if (::geteuid() != 0) {
        why_ = "a FUSE folder needs root";
        return;
    }
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    // fd= names the connection that serves this mount; rootmode=40000 is the octal file type of a
    // directory for the root.
    const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=" + std::to_string(owner) +
                                ",group_id=" + std::to_string(group) + ",allow_other,default_permissions";
    if (::mount("qvtest", mountPoint.c_str(), "fuse.qvtest", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = "a FUSE file system cannot be mounted here: " + std::string(std::strerror(errno));
        return;
    }
    // Set before the pipe is made, so the destructor still unmounts if pipe2 fails.
    mounted_ = true;
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        why_ = "no pipe";
        return;
    }
    // Started last; from here on only this thread reads requests from fd_.
    server_ = std::thread([this] { serve(); });
}

// Lazy unmount first, so it returns even while readers still hold files. Then a byte on the pipe
// wakes the thread, which is joined before fd_ is closed, so it never reads from a closed
// descriptor.
FuseFolder::~FuseFolder() {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (server_.joinable()) {
        const char stop = 'x';
        // The result is deliberately ignored; the empty block only consumes it.
        if (::write(wake_[1], &stop, 1) < 0) {
        }
        server_.join();
    }
    // The last descriptor of the connection: every request still waiting fails.
    if (fd_ >= 0) ::close(fd_);
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

// A name that was never read, or is unknown, gives 0.
int FuseFolder::reads(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = reads_.find(name);
    return found == reads_.end() ? 0 : found->second;
}

void FuseFolder::serve() {
    std::vector<char> buffer(kRequestBuffer);
    for (;;) {
        // Waiting on the wake pipe too lets the destructor end a wait that would otherwise block
        // forever.
        pollfd polled[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the pipe ends serving, even with requests still queued.
        if (polled[1].revents != 0) return;
        // Each read from the FUSE device yields exactly one whole request.
        const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;  // ENOENT: interrupted before read
            return;  // ENODEV: unmounted
        }
        // Reads too short to hold a header are dropped without an answer.
        if (static_cast<std::size_t>(length) >= sizeof(fuse_in_header)) handle(buffer, static_cast<std::size_t>(length));
    }
}

// On error only the header is sent, carrying the negated errno: reply(u, ENOENT) sends a message
// of sizeof header bytes with error -ENOENT.
void FuseFolder::reply(uint64_t unique, int error, const void* data, std::size_t size) {
    fuse_out_header header{};
    header.len = static_cast<uint32_t>(sizeof header + (error == 0 ? size : 0));
    header.error = -error;
    header.unique = unique;
    std::vector<char> message(header.len);
    std::memcpy(message.data(), &header, sizeof header);
    if (error == 0 && size > 0) std::memcpy(message.data() + sizeof header, data, size);
    if (::write(fd_, message.data(), message.size()) < 0) {
        // The request was interrupted meanwhile (ENOENT): nobody waits for the answer.
    }
}

void FuseFolder::handle(const std::vector<char>& request, std::size_t length) {
    fuse_in_header in{};
    std::memcpy(&in, request.data(), sizeof in);
    const char* body = request.data() + sizeof in;
    const std::size_t bodySize = length - sizeof in;
    // Fills attributes for the root or a file node and returns false for any other node. A file's
    // size is the larger of its claimed size and its content: content "abc" with size 10 gives
    // size 10 and 1 block.
    const auto attributes = [&](uint64_t node, fuse_attr& attr) -> bool {
        attr = fuse_attr{};
        attr.ino = node;
        attr.uid = owner_;
        attr.gid = group_;
        attr.blksize = 4096;
        if (node == kRootNode) {
            attr.mode = S_IFDIR | 0700;
            attr.nlink = 2;
            return true;
        }
        // Node 1 is handled above, so node < 2 rejects only 0; the second test rejects ids past
        // the last file.
        if (node < 2 || node - 2 >= files_.size()) return false;
        const File& file = files_[node - 2].second;
        attr.mode = S_IFREG | 0600;
        attr.nlink = 1;
        attr.size = std::max<uint64_t>(file.size, file.content.size());
        attr.blocks = (attr.size + 511) / 512;
        return true;
    };
    switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init{};
            std::memcpy(&init, body, std::min(bodySize, sizeof init));
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // Answers with the lower of the kernel's minor version and this header's.
            out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_write = kMaxWrite;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.time_gran = 1;
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_LOOKUP: {
            // The name is NUL-terminated in the body; strnlen keeps the scan within the bytes
            // read.
            const std::string name(body, strnlen(body, bodySize));
            // Only the root has children; a lookup under any other node falls through to ENOENT.
            for (std::size_t i = 0; in.nodeid == kRootNode && i < files_.size(); ++i) {
                if (files_[i].first != name) continue;
                fuse_entry_out out{};
                out.nodeid = i + 2;
                out.entry_valid = kValidSeconds;
                out.attr_valid = kValidSeconds;
                attributes(out.nodeid, out.attr);
                return reply(in.unique, 0, &out, sizeof out);
            }
            return reply(in.unique, ENOENT);
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr_valid = kValidSeconds;
            if (!attributes(in.nodeid, out.attr)) return reply(in.unique, ENOENT);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_OPENDIR:
        case FUSE_OPEN: {
            fuse_open_out out{};
            // Direct I/O bypasses the page cache, so every read() of a reader becomes a FUSE_READ
            // here.
            if (in.opcode == FUSE_OPEN) out.open_flags = FOPEN_DIRECT_IO;
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_READ: {
            fuse_read_in read{};
            std::memcpy(&read, body, std::min(bodySize, sizeof read));
            // A read aimed at the root or an unknown node gets EIO.
            if (in.nodeid < 2 || in.nodeid - 2 >= files_.size()) return reply(in.unique, EIO);
            const auto& [name, file] = files_[in.nodeid - 2];
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Counted before the stall and delay, so reads() includes reads that are never
                // answered.
                ++reads_[name];
            }
            if (file.stalled) return;  // never answered
            // Sleeps on the single server thread, so every other request waits behind this one as
            // well.
            if (file.readDelay.count() > 0) std::this_thread::sleep_for(file.readDelay);
            const uint64_t size = std::max<uint64_t>(file.size, file.content.size());
            // Bounded by the claimed size: with size 10, offset 8 and a 4096-byte request the
            // count is 2; with offset 12 it is 0.
            std::size_t count = read.offset >= size ? 0 : static_cast<std::size_t>(std::min<uint64_t>(read.size, size - read.offset));
            if (file.readLimit != 0) count = std::min(count, file.readLimit);
            std::string data(count, '\0');
            // Bytes past the content, up to the claimed size, stay zero: content "abc" with size
            // 10 read from 0 gives "abc" and 7 NULs.
            if (read.offset < file.content.size()) {
                const std::size_t from = static_cast<std::size_t>(read.offset);
                file.content.copy(data.data(), std::min(count, file.content.size() - from), from);
            }
            return reply(in.unique, 0, data.data(), data.size());
        }
        case FUSE_READDIR:
            // A reply with no entries ends the listing at once.
            return reply(in.unique, 0);  // an empty listing
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
            return reply(in.unique, 0);
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            // These requests get no answer; an interrupted stalled read is left unanswered and
            // ends when the connection closes.
            return;  // no answer expected (an interrupted read stays unanswered)
        default:
            // Any other operation reports that it is not supported.
            return reply(in.unique, ENOSYS);
    }
}

}  // namespace qvTEST
