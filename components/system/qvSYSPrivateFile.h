#pragma once
// A file only this process's user may read (mode 0600), written atomically: the content goes to
// a temporary file beside it, which is renamed over it, so a reader finds the old file or the
// whole new one, never half of it, and nobody else ever sees the content.
//
// How long the new content lasts is the caller's explicit choice (Durability): a saved list the
// user would lose is flushed to disk; a file written anew before every use is not, since what a
// crash leaves is never read (and a flush costs about a millisecond on ext4).
//
// The temporary file is one of two kinds, also the caller's choice:
//   unique (PrivateFileWrite::temporary empty)  ".<name>.XXXXXX" beside the file (mkostemp), so
//                                                two writers of one file never share one;
//   fixed (a path beside the file)               whatever is there is removed first (a link is
//                                                removed, never followed) and the file is made
//                                                anew (O_EXCL, O_NOFOLLOW), so a write killed
//                                                half-way leaves only that one name behind.
// The folder must exist and is used as it is: where it may be and who owns it is the caller's
// policy. On failure the target is untouched and the temporary file removed.
#include <string>

namespace qvSYS {

enum class Durability {
    // fsync of the file before the rename and of its folder after it: once the write returns
    // true, the new content survives a crash of the machine.
    FlushedToDisk,
    // No fsync: after a crash of the machine the file may hold the old content, or nothing.
    RenamedOnly,
};

struct PrivateFileWrite {
    Durability durability;
    std::string temporary;  // empty: a unique name; else the fixed temporary path
};

struct PrivateFileFailure {
    enum class Step {
        CreateTemporary,  // the temporary file could not be made
        Write,            // writing, moding (0600), flushing or closing it failed
        Rename,           // it could not take the file's name
    };
    Step step = Step::CreateTemporary;
    int error = 0;           // the errno of the step
    std::string temporary;   // the temporary file's path (removed again)
};

// True when the whole content is in place under the file's name; else `failure` says where it
// stopped.
bool writePrivateFileAtomically(const std::string& file, const std::string& content, const PrivateFileWrite& how,
                                PrivateFileFailure& failure);

}  // namespace qvSYS
