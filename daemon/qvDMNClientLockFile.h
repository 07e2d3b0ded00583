#pragma once
// qvDMN::ClientLockFile: the client's single-instance lock file, made by the service at every
// start. The client keeps one copy running per machine by locking
//
//     <QV_SYSTEM_DATA_FOLDER>/Quenvar VPN/            0755 root (the service user)
//         Quenvar.lock                                0640 root:<service group>, empty
//
// A user may not create anything in the machine-wide data folder, so the service makes the
// folder and the file; every client opens the file for reading only and takes its lock. The
// lock needs no more than a descriptor open for reading, so whoever can open the file can hold
// the lock and keep every user's client from starting: only root and the service group (the
// users who may use the service at all) can open it. A link or anything but a plain file with
// one link at the file's place is left alone and reported; an existing plain file keeps its
// content and gets the owner and mode again.
// Runs on the thread that builds the daemon application.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>

namespace qvDMN {

class ClientLockFile {
public:
    // The data folder is the parent of the service's own folder; the group is the service
    // group's id (ServiceFolderAccess::group). True when the file is ready.
    static bool prepare(const boost::filesystem::path& systemDataFolder, gid_t group);
};

}  // namespace qvDMN
