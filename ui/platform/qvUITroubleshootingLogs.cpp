/*
 * Builds the troubleshooting archive. locations derives the three paths from the client's app info
 * and a service app info made from it. collect recreates the archive, adds the service log and
 * then the client log through addToArchive, and collectAndOpenFolder hands the folder to the
 * desktop. addToArchive reopens the zip for every entry: it creates the file privately the first
 * time and appends after that.
 */
#include "qvUITroubleshootingLogs.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <QString>
#include <QUrl>

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"
#include "qvUIExternalLinks.h"

namespace qvUI {
namespace {

namespace fs = boost::filesystem;
// Both the service's application name and the stem of its log file name.
constexpr char kServiceName[] = "QuenvarService";
constexpr char kClientEntryName[] = "Quenvar VPN.log";

bool present(const fs::path& path) {
    boost::system::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
}

// A new, empty archive file only its owner may read; minizip then opens it by name and writes
// into it (the descriptor closes on the way out).
void createPrivately(const fs::path& archive) {
    // O_EXCL and O_NOFOLLOW make the open fail on any existing file or link. The descriptor closes
    // as this function returns, leaving an empty 0600 file for zipOpen to fill.
    const qvSYS::FileDescriptor created(
        ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Copies the open file into the open entry, block by block, until its end or a read or write
// error (logged).
void copyInto(zipFile zip, std::FILE* in, const std::string& name, const fs::path& file) {
    // A 10000-byte log is read as 4048, 4048 and 1904 bytes. The short last read has EOF set, so
    // it is no error, and the next read of 0 ends the loop.
    std::vector<char> block(TroubleshootingLogs::kBlockSize);
    bool failed = false;
    size_t read = 0;
    do {
        read = std::fread(block.data(), 1, block.size(), in);
        // A short read without EOF means a read error; the bytes already read are still written
        // before the loop stops.
        if (read < block.size() && std::feof(in) == 0) {
            QV_LOG_ERROR(kLog, "Error in reading  %s" << file.string());
            failed = true;
        }
        if (read > 0 && zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(read)) < 0) {
            QV_LOG_ERROR(kLog, "Error in writing %s in the zipfile" << name);
            failed = true;
        }
    } while (!failed && read > 0);
}

}  // namespace

TroubleshootingLogs::Locations TroubleshootingLogs::locations(const qvAI::AppInfo& client,
                                                             std::shared_ptr<const qvAI::SystemFacts> machine) {
    // Same id and version as the client but the service's name, so the system cache path resolved
    // is the service's own.
    const qvAI::AppInfo service(client.id(), kServiceName, client.version(), std::move(machine));
    const fs::path& cache = client.path(qvAI::kUserCachePath);
    return {cache / kClientEntryName, service.path(qvAI::kLocalSystemCachePath) / (std::string(kServiceName) + ".log"),
            cache / "TroubleshootingLogs"};
}

void TroubleshootingLogs::collect(const Locations& where) {
    boost::system::error_code error;
    if (!present(where.archiveFolder)) fs::create_directory(where.archiveFolder, error);
    const fs::path archive = where.archive();
    // The link itself is examined and removed, never its target. If removal fails, the archive
    // stays and the entries below are appended to it.
    if (fs::exists(fs::symlink_status(archive, error)) && !fs::remove(archive, error)) {
        QV_LOG_ERROR(kLog, "Cannot delete the old archive \"" << archive.string() << "\": " << error.message());
    }
    if (present(where.serviceLog)) addToArchive(archive, where.serviceLog.filename().string(), where.serviceLog);
    if (present(where.clientLog)) addToArchive(archive, kClientEntryName, where.clientLog);
}

void TroubleshootingLogs::collectAndOpenFolder(const Locations& where) {
    collect(where);
    openExternal(QUrl::fromLocalFile(QString::fromStdString(where.archiveFolder.string())));
}

void TroubleshootingLogs::addToArchive(const Path& archive, const std::string& name, const Path& file) {
    const bool create = !present(archive);
    if (create) createPrivately(archive);
    // ADDINZIP appends, so each call adds one entry after those already in the archive.
    zipFile zip = zipOpen(archive.c_str(), create ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
    if (zip == nullptr) {
        QV_LOG_ERROR(kLog, "Error in creating/opening zip file \"" << archive.string() << "\" error code :" << -1);
        return;
    }
    // All-zero info means no file time and no attributes.
    const zip_fileinfo info{};
    if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, -1) != ZIP_OK) {
        QV_LOG_ERROR(kLog, "Error in opening %s in zipfile " << name);
        zipClose(zip, nullptr);
        return;
    }
    QV_LOG_DEBUG(kLog, "Log File Path " << file.string());
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        copyInto(zip, in, name, file);
        std::fclose(in);
    } else {
        QV_LOG_ERROR(kLog, "Error in opening %s for reading" << file.string());
    }
    if (zipCloseFileInZip(zip) != ZIP_OK) QV_LOG_ERROR(kLog, "Error in closing %s in the zipfile" << name);
    if (zipClose(zip, nullptr) != ZIP_OK) QV_LOG_ERROR(kLog, "Error in closing %s" << archive.string());
}

}  // namespace qvUI
