/*
 * Reads and writes the two tagged records of the update data file through short-lived descriptors,
 * all under one process-wide mutex. Each public operation loads the handle's implementation
 * pointer, takes the lock and opens the file, or finds it missing and starts its reserve creation.
 * It then reads or writes one record at a fixed offset. readRecord and writeRecord check a
 * record's length against the room before the next record, and readRecord also checks it against
 * the file's size. The shared map of reserve tasks keeps operations on a file failing until that
 * file's creation ends.
 */
#include "qvUPDatafile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvFSCreateReserveFileTask.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"
#include "qvUPConfig.h"
#include "qvUPConfigCodec.h"

namespace qvUP {

const char Datafile::kFileName[] = "Update.1";

namespace {

const char kLogger[] = "updater";
const char kConfigTag[] = "UCFG";
const char kPackageTag[] = "UISO";
constexpr uint32_t kHeaderSize = 8;
constexpr uint64_t kConfigRoom = Datafile::kPackageRecordOffset - Datafile::kConfigRecordOffset - kHeaderSize;
// This is the most a 32-bit length field can state, so writeRecord's room check keeps the length
// cast below from dropping bits.
constexpr uint64_t kPackageRoom = 0xFFFFFFFFu;

// What every data file of the process shares: the one lock of all file operations, and the
// running reserve creations by file name (a creation that ended, however, is done).
struct Shared {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<qvCOR::AsyncTask>> reserves;
};

Shared& shared() {
    static Shared* state = new Shared;  // never destroyed: pool threads may still use it at exit
    return *state;
}

bool readRecord(int fd, const char* tag, uint64_t offset, uint64_t room, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (fd < 0) return false;
    uint8_t header[kHeaderSize];
    if (!qvSYS::readAllAt(fd, header, kHeaderSize, offset) || std::memcmp(header, tag, 4) != 0) return false;
    uint32_t networkLength = 0;
    std::memcpy(&networkLength, header + 4, 4);
    const uint64_t length = ntohl(networkLength);
    // An empty record is a success with empty bytes and needs no size check.
    if (length == 0) return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const uint64_t available = static_cast<uint64_t>(info.st_size);
    // This check runs before resize. A package header claiming 200000000 bytes in a reserve-sized
    // file ends at 524296 + 200000000, past 184549376, and is refused without allocating. The sum
    // cannot overflow because each term is at most 32 bits wide.
    if (length > room || offset + kHeaderSize + length > available) {
        QV_LOG_WARN(kLogger, "The update datafile's " << tag << " record claims " << length
                                                     << " bytes; the file cannot hold them. Ignoring the record.");
        return false;
    }
    bytes.resize(length);
    return qvSYS::readAllAt(fd, bytes.data(), length, offset + kHeaderSize);
}

bool writeRecord(int fd, const char* tag, uint64_t offset, uint64_t room, const uint8_t* data, uint64_t length) {
    if (fd < 0) return false;
    if (length > room) {
        QV_LOG_ERROR(kLogger, "The " << tag << " record of " << length << " bytes does not fit the update datafile.");
        return false;
    }
    uint8_t header[kHeaderSize];
    std::memcpy(header, tag, 4);
    const uint32_t networkLength = htonl(static_cast<uint32_t>(length));
    std::memcpy(header + 4, &networkLength, 4);
    return qvSYS::writeAllAt(fd, header, kHeaderSize, offset) &&
           qvSYS::writeAllAt(fd, data, length, offset + kHeaderSize);
}

}  // namespace

class Datafile::Impl {
public:
    Impl(Kind kind, const boost::filesystem::path& folder) : kind_(kind), folder_(folder) {}

    // Under the shared lock.
    boost::filesystem::path filename() {
        // The path is built once and cached; a Memory data file, or one without a folder, keeps an
        // empty cache and logs on every call.
        if (filename_.empty()) {
            if (kind_ == Memory) {
                QV_LOG_ERROR(kLogger, "Memory datafils do not have filenames.");
            } else if (folder_.empty()) {
                QV_LOG_ERROR(kLogger, "The update datafile has no folder.");
            } else {
                filename_ = folder_ / kFileName;
            }
        }
        return filename_;
    }

    // Under the shared lock: the open file, or -1 (the missing file's reserve then started).
    int openFile() {
        const boost::filesystem::path name = filename();
        if (name.empty()) return -1;
        auto& reserves = shared().reserves;
        const auto running = reserves.find(name.string());
        if (running != reserves.end()) {
            // While a creation is still running, every operation fails without touching the file.
            // Once the creation has ended, its entry is dropped, the file is opened, and a new
            // creation starts if the file is still missing.
            if (!running->second->isDone()) return -1;
            reserves.erase(running);
        }
        const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        // Any failure of open, not only a missing file, starts a creation for this name; the
        // caller still gets -1 and fails this time.
        if (fd < 0) createReserveFile(name);
        return fd;
    }

    bool isCreatingReserve() {
        const auto& reserves = shared().reserves;
        const auto running = reserves.find(filename().string());
        // Ended entries stay in the map here; only openFile drops them.
        return running != reserves.end() && !running->second->isDone();
    }

private:
    static void createReserveFile(const boost::filesystem::path& name) {
        auto task = std::make_shared<qvFS::CreateReserveFileTask>(name, kReserveFileSize);
        // The task is registered before start so its entry exists however fast it ends, and the
        // map's shared_ptr keeps it alive while it runs.
        shared().reserves[name.string()] = task;
        task->start();
    }

    const Kind kind_;
    const boost::filesystem::path folder_;
    boost::filesystem::path filename_;
};

Datafile::Datafile(Kind kind, const boost::filesystem::path& folder) : impl_(std::make_shared<Impl>(kind, folder)) {}

Datafile::Datafile(const Datafile& other) : impl_(other.impl()) {}

Datafile& Datafile::operator=(const Datafile& other) {
    // The pointer is swapped atomically, so an operation already running on this handle keeps its
    // own copy from impl() and uses the old implementation until it ends.
    if (this != &other) std::atomic_store(&impl_, other.impl());
    return *this;
}

std::shared_ptr<Datafile::Impl> Datafile::impl() const { return std::atomic_load(&impl_); }

Datafile& Datafile::ApplicationCache() {
    static Datafile* instance = [] {
        QV_LOG_DEBUG(kLogger, "Constructing the Update Datafile instance for the application cache path.");
        const qvAI::AppInfo* info = qvAI::AppInfo::instance();
        // Without application info the folder is empty, so every operation of this data file fails
        // and logs that it has no folder.
        return new Datafile(File, info ? info->path(qvAI::kApplicationCachePath) : boost::filesystem::path());
    }();
    return *instance;
}

bool Datafile::writeConfig(const Config& config) {
    std::vector<uint8_t> bytes;
    // Encoding happens before the lock is taken, so the shared lock covers only file access.
    if (!encodeConfig(config, bytes)) return false;
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    // A -1 descriptor from openFile makes writeRecord fail at once.
    const qvSYS::FileDescriptor file(implementation->openFile());
    return writeRecord(file.get(), kConfigTag, kConfigRecordOffset, kConfigRoom, bytes.data(), bytes.size());
}

bool Datafile::readConfig(Config& config) {
    std::vector<uint8_t> bytes;
    {
        // The descriptor closes and the lock is released at the end of this block, before
        // decoding.
        const auto implementation = impl();
        std::lock_guard<std::mutex> lock(shared().mutex);
        const qvSYS::FileDescriptor file(implementation->openFile());
        if (!readRecord(file.get(), kConfigTag, kConfigRecordOffset, kConfigRoom, bytes)) return false;
    }
    std::shared_ptr<Config> decoded;
    // A readable document without a record of the type leaves decoded null, and config is assigned
    // only after both checks pass.
    if (!decodeConfig(bytes, decoded) || !decoded) return false;
    config = *decoded;
    return true;
}

bool Datafile::writePackage(const std::vector<uint8_t>& bytes) {
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    const qvSYS::FileDescriptor file(implementation->openFile());
    return writeRecord(file.get(), kPackageTag, kPackageRecordOffset, kPackageRoom, bytes.data(), bytes.size());
}

bool Datafile::writePackage(const std::string& bytes) {
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    const qvSYS::FileDescriptor file(implementation->openFile());
    return writeRecord(file.get(), kPackageTag, kPackageRecordOffset, kPackageRoom,
                       reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool Datafile::readPackage(std::vector<uint8_t>& bytes) {
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    const qvSYS::FileDescriptor file(implementation->openFile());
    return readRecord(file.get(), kPackageTag, kPackageRecordOffset, kPackageRoom, bytes);
}

boost::filesystem::path Datafile::filename() const {
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    return implementation->filename();
}

bool Datafile::isCreatingReserve() const {
    const auto implementation = impl();
    std::lock_guard<std::mutex> lock(shared().mutex);
    return implementation->isCreatingReserve();
}

}  // namespace qvUP
