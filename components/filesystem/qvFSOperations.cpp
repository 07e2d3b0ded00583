#include "qvFSOperations.h"

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <vector>

#include "qvCORLog.h"
#include "qvCORSha1.h"
#include "qvFSCreateReserveFileTask.h"

namespace fs = boost::filesystem;

namespace qvFS {
namespace {

// Filled reserve files are written from one buffer of at most this many bytes.
constexpr uint32_t kMaxFillBlock = 0x1000000;  // 16 MiB
// Digests read the file in blocks of this many bytes into one reused buffer.
constexpr unsigned kDigestBlockShift = 20;  // 1 MiB

// A C stream closed on every way out; close() reports whether buffered bytes reached the file.
class Stream {
public:
    Stream(const fs::path& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    ~Stream() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    FILE* get() const { return file_; }
    bool close() {
        FILE* file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

private:
    FILE* file_;
};

bool writeReserve(Stream& stream, const fs::path& path, uint32_t size, uint8_t fill) {
    if (fill == 0) {
        // The file system supplies the zeros before the last byte. The offset is 64-bit, so
        // every 32-bit size works.
        if (size > 1 && fseeko(stream.get(), static_cast<off_t>(size) - 1, SEEK_SET) != 0) {
            QV_LOG_ERROR(kLog, "Error creating file " << path << ". (SEEK)");
            return false;
        }
        if (std::fputc(0, stream.get()) == EOF) {
            QV_LOG_ERROR(kLog, "Error creating file " << path << ". (PUT)");
            return false;
        }
        return true;
    }
    const uint32_t block = size < kMaxFillBlock ? size : kMaxFillBlock;
    const std::vector<uint8_t> buffer(block, fill);
    for (uint32_t i = 0; i < size / block; ++i) {
        if (std::fwrite(buffer.data(), 1, block, stream.get()) != block) {
            QV_LOG_ERROR(kLog, "Error creating file " << path << ". (BUFFER WRITE)");
            return false;
        }
    }
    const uint32_t rest = size % block;
    if (rest != 0 && std::fwrite(buffer.data(), 1, rest, stream.get()) != rest) {
        QV_LOG_ERROR(kLog, "Error creating file " << path << ". (EXTRA BUFFER WRITE)");
        return false;
    }
    return true;
}

}  // namespace

bool Operations::createReserveFile(const Path& path, uint32_t size, uint8_t fill) {
    QV_LOG_DEBUG(kLog, "Creating a reserve file at " << path << " of size " << size << " bytes");
    if (fs::exists(fs::status(path))) {
        boost::system::error_code error;
        const uintmax_t current = fs::file_size(path, error);
        if (error) {
            QV_LOG_ERROR(kLog, "Error getting file " << path << " size: " << error.message());
            return false;
        }
        if (current == static_cast<uintmax_t>(-1) || current >= size) return true;
    } else if (path.has_parent_path()) {
        boost::system::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) {
            QV_LOG_ERROR(kLog, "Error trying to create " << path.parent_path() << ": " << error.message());
            return false;
        }
    }

    Stream stream(path, "wb+");
    if (stream.get() == nullptr) {
        QV_LOG_ERROR(kLog, "Error creating file " << path << ". (OPEN)");
        return false;
    }
    if (size != 0 && !writeReserve(stream, path, size, fill)) return false;
    // Buffered bytes reach the disk on close; a failure there (a full disk) is a failure.
    if (!stream.close()) {
        QV_LOG_ERROR(kLog, "Error creating file " << path << ". (CLOSE)");
        return false;
    }
    return true;
}

void Operations::createReserveFileAsync(const Path& path, uint32_t size, CompletionSlot onDone) {
    auto task = std::make_shared<CreateReserveFileTask>(path, size);
    if (onDone) task->completed.connect(onDone, boost::signals2::at_back);
    task->start();
}

std::string Operations::sha1(const Path& path) {
    if (!fs::exists(fs::status(path))) {
        QV_LOG_ERROR(kLog, "File " << path << " does not exist.");
        return std::string();
    }
    boost::system::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
        QV_LOG_ERROR(kLog, "Error getting file size for " << path << ": " << error.message());
        return std::string();
    }
    Stream stream(path, "rb");
    if (stream.get() == nullptr) {
        QV_LOG_ERROR(kLog, "Error opening file " << path << " for read.");
        return std::string();
    }
    qvCOR::Sha1::Encoder encoder;
    std::vector<uint8_t> buffer(size_t(1) << kDigestBlockShift);
    for (uintmax_t block = 0; block < (size >> kDigestBlockShift); ++block) {
        if (std::fread(buffer.data(), 1, buffer.size(), stream.get()) != buffer.size()) {
            QV_LOG_ERROR(kLog, "Error reading file " << path << ". (BUFFER READ)");
            return std::string();
        }
        encoder.update(buffer);
    }
    const size_t rest = static_cast<size_t>(size & ((uintmax_t(1) << kDigestBlockShift) - 1));
    if (rest != 0) {
        buffer.resize(rest);
        if (std::fread(buffer.data(), 1, rest, stream.get()) != rest) {
            QV_LOG_ERROR(kLog, "Error reading file " << path << ". (EXTRA BUFFER READ)");
            return std::string();
        }
        encoder.update(buffer);
    }
    return encoder.hexDigest();
}

namespace {

// A failure of the recursive delete to read a status or list a folder: raised in the throwing
// form (`kept` null), else logged and kept (the first one) while the walk goes on.
void walkFailed(const char* what, const fs::path& path, const boost::system::error_code& error,
                boost::system::error_code* kept) {
    if (kept == nullptr) throw fs::filesystem_error(what, path, error);
    QV_LOG_ERROR(kLog, what << " " << path << ": " << error.message());
    if (!*kept) *kept = error;
}

bool deleteTree(const fs::path& folder, bool force, boost::system::error_code* kept) {
    boost::system::error_code error;
    const fs::file_status own = fs::symlink_status(folder, error);
    if (error) {
        walkFailed("Could not read the status of", folder, error, kept);
        return force;
    }
    // A link given as the folder is removed as a link too: what it points to is outside the
    // tree the caller owns (a cache folder swapped for a link must not cost the user a home).
    if (fs::is_symlink(own)) {
        fs::remove(folder, error);
        if (error) {
            QV_LOG_ERROR(kLog, "Could not remove parent directory " << folder << ": " << error.message());
            return force;
        }
        return true;
    }
    if (force || Operations::doIsReadOnly(folder)) Operations::doMakeWritable(folder, false);

    fs::directory_iterator it(folder, error);
    if (error) {
        walkFailed("Could not list folder", folder, error, kept);
        return force;
    }
    bool failed = false;
    for (const fs::directory_iterator end; it != end;) {
        const fs::path entry = it->path();
        QV_LOG_TRACE(kLog, "Deleting file '" << entry.string() << "'");
        const fs::file_status status = fs::symlink_status(entry, error);
        if (error) {
            walkFailed("Could not read the status of", entry, error, kept);
            failed = true;
        } else {
            // A link is removed as a link: neither followed into nor made writable, so nothing
            // outside the tree is touched.
            if (fs::is_directory(status)) {
                if (!deleteTree(entry, force, kept)) failed = true;
            } else if (!fs::is_symlink(status) && (force || Operations::doIsReadOnly(entry))) {
                Operations::doMakeWritable(entry, false);
            }
            fs::remove(entry, error);
            if (error) {
                QV_LOG_ERROR(kLog, "Could not remove entry '" << entry.string() << "': " << error.message());
                failed = true;
            }
        }
        it.increment(error);
        if (error) {
            walkFailed("Could not list folder", folder, error, kept);
            return force;
        }
    }

    bool removed = true;
    if (fs::is_directory(fs::status(folder, error))) {
        fs::remove(folder, error);
        if (error) {
            QV_LOG_ERROR(kLog, "Could not remove parent directory " << folder << ": " << error.message());
            removed = false;
        }
    }
    return force || (!failed && removed);
}

}  // namespace

bool Operations::deleteAllRecursive(const Path& folder, bool force) { return deleteTree(folder, force, nullptr); }

bool Operations::deleteAllRecursive(const Path& folder, bool force, boost::system::error_code& error) {
    error.clear();
    return deleteTree(folder, force, &error);
}

}  // namespace qvFS
