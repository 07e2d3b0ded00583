/*
 * Unpacks a zip with minizip in two walks of its directory: listEntries examines every entry and
 * refuses the whole archive on the first bad one, and only then does extract walk it again in the
 * same order, writing each entry through writeEntry. Both walks start at the first file and step
 * one entry at a time, so the Nth recorded Entry describes the entry minizip is positioned on.
 */
#include "qvUPVPNZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <vector>

#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvUP {
namespace VPN {

namespace {

using Path = boost::filesystem::path;

// Values of the host byte of "version made by" for which the high half of the external attributes
// holds a Unix mode.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostMacOSX = 19;
constexpr unsigned long kEncryptedFlag = 0x1;
constexpr size_t kChunk = 64 * 1024;

struct Entry {
    std::string name;   // "\" turned into "/"
    bool folder = false;
    mode_t permissions = 0644;
};

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// The entry's Unix mode, when the archive was made on a Unix system and stored one.
mode_t unixMode(const unz_file_info64& info) {
    // The host system sits in the high byte of "version made by"; any other host yields 0, which
    // examine treats as no type and no mode stored.
    const unsigned host = (info.version >> 8) & 0xff;
    if (host != kHostUnix && host != kHostMacOSX) return 0;
    return static_cast<mode_t>(info.external_fa >> 16);
}

// Reads the current entry's header; the refusal reason in why.
bool examine(unzFile zip, Entry& entry, std::string& why) {
    unz_file_info64 info{};
    // This first call passes no name buffer and only learns size_filename, so the second call can
    // read the full name into a buffer one byte larger.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        why = "an entry's header does not read";
        return false;
    }
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
        why = "an entry's name does not read";
        return false;
    }
    entry.name.assign(name.data(), info.size_filename);
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    // The check runs on the converted name, and a passing name is never empty, which the back()
    // call below relies on.
    why = ZipExtractor::nameRefusal(entry.name);
    if (!why.empty()) return false;
    const mode_t mode = unixMode(info);
    const mode_t type = mode & S_IFMT;
    entry.folder = entry.name.back() == '/' || type == S_IFDIR;
    if (type == S_IFLNK) {
        why = "the entry \"" + entry.name + "\" is a link";
        return false;
    }
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        why = "the entry \"" + entry.name + "\" is not a plain file or folder";
        return false;
    }
    if ((info.flag & kEncryptedFlag) != 0) {
        why = "the entry \"" + entry.name + "\" is encrypted";
        return false;
    }
    // Group and other write are always stripped and owner read and write always added: a stored
    // 0100775 gives 0755, 0100404 gives 0604, and no stored mode gives 0644.
    entry.permissions = mode == 0 ? 0644 : ((mode & 0777 & ~static_cast<mode_t>(022)) | 0600);
    return true;
}

bool listEntries(unzFile zip, std::vector<Entry>& entries, std::string& why) {
    int result = unzGoToFirstFile(zip);
    while (result == UNZ_OK) {
        Entry entry;
        if (!examine(zip, entry, why)) return false;
        entries.push_back(entry);
        result = unzGoToNextFile(zip);
    }
    // UNZ_END_OF_LIST_OF_FILE is the normal end of the walk; any other code means the directory
    // broke off partway.
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        why = "the zip's directory does not read";
        return false;
    }
    return true;
}

bool writeEntry(unzFile zip, const Entry& entry, const Path& target, std::string& why,
                const ZipExtractor::Stopped& stopped) {
    const Path file = target / entry.name;
    boost::system::error_code error;
    if (entry.folder) {
        boost::filesystem::create_directories(file, error);
        if (error) why = "cannot create the folder \"" + file.string() + "\": " + error.message();
        return !error;
    }
    boost::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        why = "cannot create the folder \"" + file.parent_path().string() + "\": " + error.message();
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        why = "the entry \"" + entry.name + "\" does not open";
        return false;
    }
    // O_NOFOLLOW makes the open fail when a link already sits at the final path element, so the
    // data does not go through it; the file starts owner-only and gets its permissions after the
    // data is written.
    qvSYS::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        why = "cannot create \"" + file.string() + "\": " + std::strerror(errno);
        unzCloseCurrentFile(zip);
        return false;
    }
    std::vector<char> buffer(kChunk);
    int read = 0;
    bool written = true;
    bool stop = false;
    // The stop callback is asked before each chunk, and once it answers true no further chunk is
    // read; a read of 0 is the entry's end, and a negative read is an error handled below.
    while (written && !(stop = stopped && stopped()) &&
           (read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        written = qvSYS::writeAll(fd.get(), buffer.data(), static_cast<size_t>(read));
    }
    if (stop) {
        unzCloseCurrentFile(zip);
        why = "stopped";
        return false;
    }
    written = written && ::fchmod(fd.get(), entry.permissions) == 0;
    written = fd.close() && written;
    // Closing the entry is where minizip compares the CRC of the bytes read, so a damaged entry is
    // detected only here, after its data has been written.
    const int closed = unzCloseCurrentFile(zip);
    if (read < 0 || closed != UNZ_OK) {
        why = "the entry \"" + entry.name + "\" is damaged (" + (closed == UNZ_CRCERROR ? "CRC mismatch" : "read error") + ")";
        return false;
    }
    if (!written) why = "cannot write \"" + file.string() + "\"";
    return written;
}

}  // namespace

std::string ZipExtractor::nameRefusal(const std::string& name) {
    if (name.empty()) return "an entry has an empty name";
    if (name.find('\0') != std::string::npos) return "an entry's name holds a NUL byte";
    std::string normal = name;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    if (normal.front() == '/' || (normal.size() >= 2 && normal[1] == ':')) {
        return "the entry \"" + name + "\" has an absolute path";
    }
    size_t start = 0;
    // Each element between separators is compared with ".." exactly, so "a/../b" is refused, while
    // "a/..b", "..." and an empty element as in "a//b" pass.
    while (start <= normal.size()) {
        const size_t end = std::min(normal.find('/', start), normal.size());
        if (normal.compare(start, end - start, "..") == 0 && end - start == 2) {
            return "the entry \"" + name + "\" climbs out of its folder (\"..\")";
        }
        start = end + 1;
    }
    return {};
}

bool ZipExtractor::extract(const Path& zipPath, const Path& target, std::string& why, const Stopped& stopped) {
    // The handle closes the archive through ZipCloser on every return path.
    const ZipHandle zip(unzOpen64(zipPath.c_str()));
    if (!zip) {
        why = "\"" + zipPath.string() + "\" is not a readable zip file";
        return false;
    }
    std::vector<Entry> entries;
    if (!listEntries(zip.get(), entries, why)) return false;
    int result = unzGoToFirstFile(zip.get());
    for (const Entry& entry : entries) {
        if (result != UNZ_OK) {
            why = "the zip's directory does not read";
            return false;
        }
        if (stopped && stopped()) {
            why = "stopped";
            return false;
        }
        if (!writeEntry(zip.get(), entry, target, why, stopped)) return false;
        result = unzGoToNextFile(zip.get());
    }
    return true;
}

}  // namespace VPN
}  // namespace qvUP
