#pragma once
// qvDMN::ClientLockFile: the client's single-instance lock file, made by the service at every
// start. The client keeps one copy running per machine by locking
//
//     <QV_SYSTEM_DATA_FOLDER>/Quenvar VPN/            0755 root (the service user)
//         Quenvar.lock                                0644, empty
//
// A user may not create anything in the machine-wide data folder, so the service makes the
// folder and the file; every client opens the file for reading only and takes its lock. A
// link or anything but a plain file at the file's place is left alone and reported; an
// existing plain file keeps its content and gets the mode again.
// Runs on the thread that builds the daemon application.
#include <boost/filesystem/path.hpp>

namespace qvDMN {

class ClientLockFile {
public:
    // The data folder is the parent of the service's own folder. True when the file is ready.
    static bool prepare(const boost::filesystem::path& systemDataFolder);
};

}  // namespace qvDMN
