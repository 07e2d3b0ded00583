#pragma once
// qvDMN::ServiceFolderAccess: what members of the service group may do in the service's
// folder (<QV_SYSTEM_DATA_FOLDER>/QuenvarService), set up once at every start of the service.
//
//     QuenvarService/          0710 <service user>:<service group>
//                              members may open a name they know, never list the folder,
//                              create, rename or delete in it
//         cipher.ovpn          0660 <service user>:<service group>, made anew (empty) at every
//                              start: whatever had the name is removed first, so a member's
//                              hard link to it, or a descriptor a member kept open, names
//                              the old file and nothing written before the start survives;
//                              the client writes the cipher settings server discovery got
//                              and empties the file (never deletes it) when there are none;
//                              the OpenVPN configuration writer treats an empty file as absent
//                              and checks every line it takes, dropping the unsafe ones
//                              (qvOVPNCipherSettings.h)
//         QuenvarService.log   0640 <service user>:<service group>, the service's log (set by its
//                              log appender, qvAPPLogFileAppender.h): a member's troubleshooting
//                              archive takes it
//         everything else      the service's alone (0600 and 0700: the umask is 077)
//
// The service group is the setting QV_SERVICE_GROUP (looked up once by group(), which the
// client's lock file shares too); when no such group exists, the group is the service user's
// own group (0) and members are nobody. Links are never followed: an entry at "cipher.ovpn"
// that is a link, not a plain file, linked more than once, another user's or of another mode is
// reported (WARN) and replaced like any other; the new file is made with O_EXCL and O_NOFOLLOW
// once the folder is closed to members.
// Runs on the thread that builds the daemon application, before any client is served.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace qvDMN {

class ServiceFolderAccess {
public:
    static constexpr char kCipherFileName[] = "cipher.ovpn";

    // The id of the group named so; 0 (the service user's own) with a WARN when there is none or
    // it could not be looked up (the WARN says which).
    static gid_t group(const std::string& groupName);
    // True when the folder and the file got their owner and modes; failures are logged.
    static bool prepare(const boost::filesystem::path& folder, gid_t group);
};

}  // namespace qvDMN
