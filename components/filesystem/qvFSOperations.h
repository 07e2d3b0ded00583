#pragma once
// qvFS::Operations: the client's small file helpers: reserve files (the updater reserves the
// space for its data file, the discovery makes sure the cipher settings file and its folders
// exist), recursive delete of a folder tree, the SHA-1 digest of a file's content, and a
// file's read-only state.
//
// All operations are static and keep no state; any thread. Messages go to the logger
// "filesystem", with paths in the quoted form of boost::filesystem ("a&"b" for a"b).
// Failures are logged at ERROR and reported by the result (false, or an empty digest).
// Querying a path's status fails with an error only for reasons other than absence (no
// access to a parent, for instance): such an error, and a folder that cannot be listed in
// deleteAllRecursive, raise boost::filesystem::filesystem_error to the caller, who tests
// that the folder exists first; deleteAllRecursive's error_code form logs them instead.
//
// Read-only on this system: a file or folder whose owner-write permission bit is clear.
// Making it writable sets that bit. Symbolic links are never followed by the recursive
// delete, neither inside the tree nor as the folder given: a link is removed as a link, and
// what it points to is not touched.
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvCOR {
class AsyncTask;
}

namespace qvFS {

class Operations {
public:
    using Path = boost::filesystem::path;
    using CompletionSlot = std::function<void(std::weak_ptr<qvCOR::AsyncTask>)>;

    // Leaves a file of at least `size` bytes at path: an existing file that is large enough
    // is not opened or changed; otherwise missing parent folders are created and the file is
    // (re)written with exactly `size` bytes of `fill` (0: a sparse file, made by one seek
    // and one byte). True when such a file exists at the end.
    static bool createReserveFile(const Path& path, uint32_t size, uint8_t fill);
    // The same with fill 0 on the shared thread pool; onDone runs on the pool thread after
    // createReserveFile returned, whatever its result. The caller keeps no reference.
    static void createReserveFileAsync(const Path& path, uint32_t size, CompletionSlot onDone);

    // Deletes everything below folder and the folder itself. With force, read-only entries
    // are made writable first, failures are logged but not reported, and the result is
    // always true; without force, read-only entries are still made writable, and any entry
    // that stays makes the result false.
    static bool deleteAllRecursive(const Path& folder, bool force);
    // The same without exceptions: an entry whose status cannot be read or a folder that cannot
    // be listed is logged, `error` keeps the first such failure, and the other entries are
    // still deleted. The result is as above (a failure counts as an entry that stays).
    static bool deleteAllRecursive(const Path& folder, bool force, boost::system::error_code& error);

    // The SHA-1 digest of the file's content as 40 upper-case hexadecimal digits; an empty
    // text on any failure. The size is read once: bytes appended meanwhile are not hashed.
    static std::string sha1(const Path& path);

    // True when the owner-write bit is clear; false also when the path cannot be inspected.
    static bool doIsReadOnly(const Path& path);
    // Sets the owner-write bit; true when that worked, else ignoreFailure.
    static bool doMakeWritable(const Path& path, bool ignoreFailure);
};

}  // namespace qvFS
