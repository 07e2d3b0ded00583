#pragma once
// Writing a file that only the service's user may read: OpenVPN's generated configuration.
//
// The file is written to a temporary file (mode 0600) beside it and renamed over it, so
// OpenVPN never reads half a file and nobody else ever sees the content. A missing folder is
// made with mode 0700. An existing folder is used as it is when it belongs to this process's
// user and nobody else may write in it; any other folder is refused, since another user could
// swap the file between our write and OpenVPN's read. Existing folders are never re-moded.
// A file that is already there with the same content (ours alone, 0600, one link) is left as
// it is: a reconnection to the same servers writes nothing.
#include <boost/filesystem/path.hpp>
#include <string>

namespace qvOVPN {

// True when the whole content is in place under its final name. On failure the previous file
// (if any) is untouched, no temporary file is left, and error says what failed.
bool writePrivateFile(const boost::filesystem::path& file, const std::string& content, std::string& error);

}  // namespace qvOVPN
