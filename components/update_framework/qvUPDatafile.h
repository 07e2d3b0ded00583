#pragma once
// qvUP::Datafile: the update data file "Update.1", which holds the current update record and
// the bytes of the downloaded package in one pre-allocated file of the application cache.
//
// File layout (integers unsigned 32-bit, big-endian):
//
//     offset   size  content
//     0        4     "UCFG"
//     4        4     N, length of the record data
//     8        N     the update record as a qvIO document (qvUPConfigCodec.h)
//     524288   4     "UISO"
//     524292   4     M, length of the package
//     524296   M     the package, byte for byte as downloaded
//
// The record data has room for 524280 bytes; a record that would run into the package record
// is refused rather than written over the package's header. The package may make the file
// longer than its reserve. Everything else in the file has no meaning.
//
// A missing file is created in the background as a reserve of 184549376 zero bytes (176 MiB):
// the operation that found it missing fails, and so do later ones (without starting another
// creation) until the reserve is written; then reads fail on the zero tags until a record is
// written. Lengths read from the file are checked against the file's size before anything is
// allocated, so a damaged header never makes the reader ask for gigabytes.
//
// Threads: the updater's check and download run on pool threads while the update controller
// reads the record, all on the one process-wide data file. One process-wide mutex serializes
// every operation of every data file (each opens and closes its own descriptor under it), so a
// reader never sees half a record; it also guards the reserve creations. Handles are cheap:
// copies share one implementation, and assigning a handle makes the target share the source's
// (the implementation pointer is swapped atomically). Logger "updater".
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvUP {

class Config;

class Datafile {
public:
    enum Kind : int32_t { File = 0, Memory = 1 };

    static constexpr uint32_t kConfigRecordOffset = 0;
    static constexpr uint32_t kPackageRecordOffset = 0x80000;
    static constexpr uint32_t kReserveFileSize = 184549376;
    static const char kFileName[];  // "Update.1"

    Datafile(Kind kind, const boost::filesystem::path& folder);
    Datafile(const Datafile& other);
    Datafile& operator=(const Datafile& other);

    // The process-wide data file in the application cache folder (kApplicationCachePath),
    // made at the first call.
    static Datafile& ApplicationCache();

    bool writeConfig(const Config& config);
    // Fills config only on success: a record of the type was found and decoded.
    bool readConfig(Config& config);
    bool writePackage(const std::vector<uint8_t>& bytes);
    bool writePackage(const std::string& bytes);
    // On success bytes hold exactly the package record's data.
    bool readPackage(std::vector<uint8_t>& bytes);

    // The file's path; empty for a Memory data file (logged at ERROR every time) or a File
    // data file without a folder.
    boost::filesystem::path filename() const;
    // True while the background creation of this file's reserve has not ended.
    bool isCreatingReserve() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl() const;

    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUP
