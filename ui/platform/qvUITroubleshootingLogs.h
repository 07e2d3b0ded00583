#pragma once
// qvUI::TroubleshootingLogs: "Show troubleshooting logs" of the tray menu. Collects the
// service's and the client's log files into one zip archive that the user can attach to a
// support request, and opens its folder in the file manager.
//
//     client log      <kUserCachePath>/Quenvar VPN.log
//     service log     <kLocalSystemCachePath of the service>/QuenvarService.log
//     archive         <kUserCachePath>/TroubleshootingLogs/LogFiles.zip      (mode 0600)
//
// The archive (zip, written with minizip) holds the service log under "QuenvarService.log",
// then the client log under "Quenvar VPN.log", each present one stored (method 0), without
// extra fields, comment or attributes, and with the all-zero file time (the DOS date of
// 1980-01-00 00:00:00). Each run starts a new archive: an old one is deleted first; when it
// cannot be, that is logged (the run then appends to it). A missing log is skipped; every
// failure is a log line and ends that entry; the folder is opened in every case.
//
// The logs hold no secrets (secrets are masked where they enter the logging path), and only
// the user may read the archive. GUI thread; the caller waits while the logs are copied.
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>

#include "qvAISystemFacts.h"

namespace qvAI {
class AppInfo;
}

namespace qvUI {

class TroubleshootingLogs {
public:
    using Path = boost::filesystem::path;

    // Bytes copied per read and write.
    static constexpr size_t kBlockSize = 4048;

    struct Locations {
        Path clientLog;
        Path serviceLog;
        Path archiveFolder;
        Path archive() const { return archiveFolder / "LogFiles.zip"; }
    };
    // The locations of the client described by `client` and of its service on the machine
    // (tests hand in the facts of their own).
    static Locations locations(const qvAI::AppInfo& client,
                               std::shared_ptr<const qvAI::SystemFacts> machine = qvAI::systemFacts());

    // Makes the folder when needed, replaces the archive with one of the logs that exist.
    static void collect(const Locations& where);
    // collect, then opens the archive folder (as a local-file address).
    static void collectAndOpenFolder(const Locations& where);

    // Adds `file` to the archive (made when absent) as the entry `name`. A file that cannot be
    // opened leaves an empty entry.
    static void addToArchive(const Path& archive, const std::string& name, const Path& file);
};

}  // namespace qvUI
