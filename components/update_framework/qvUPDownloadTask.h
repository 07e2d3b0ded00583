#pragma once
// qvUP::DownloadTask: downloads the package an update record names, checks its SHA-1 digest,
// stores it as the data file's package record and completes the stored record with the sizes,
// so that the record then counts as downloaded (Config::isDownloadComplete).
//
//     download                     status (value)
//     URL not http(s)              Cancelled (0), nothing fetched
//     no complete response         Cancelled (0)  (libcurl error, body over the limit)
//     HTTP status not 200          HttpError (the status)
//     digest differs               CorruptData (0); the letter case of the digest is ignored
//     package write fails          WriteError (0)
//     stored                       Success (0)
//
// The first data store the announced length as the record's total size; a successful
// download without an announced length takes the body's length instead (else the record
// would never count as complete and the package would be fetched again at every check).
// The body is kept in memory up to kMaxPackageBytes.
//
// Owned by shared pointers (the updater's and the pool's); run on one pool thread, where the
// request's signals, the status signal and their handlers also run. Cancelling ends the
// transfer at its next data or progress check: the task is then interrupted, reports no
// status and raises `interrupted` instead of `completed`. An exception inside the download is
// logged and the run ends normally, so `completed` still tells the updater it is over.
// Logger "updater".
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>

#include "qvCORAsyncTask.h"
#include "qvUPSignals.h"

namespace qvUP {

class Config;
class Datafile;

class DownloadTask : public qvCOR::AsyncTask {
public:
    using StatusSignal = boost::signals2::signal<void(Signals::DownloadStatusTypes, int32_t)>;

    // The most package bytes kept in memory (the data file's reserve is 176 MiB).
    static constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

    explicit DownloadTask(const Datafile& datafile);
    ~DownloadTask() override;

    void run() override;
    std::string name() const override { return "DownloadTask"; }
    void onInterrupted() override;

    void setConfig(const Config& config);
    void setDatafile(const Datafile& datafile);
    // Set before start.
    void setBodyLimit(uint64_t bytes);
    boost::signals2::connection connectStatus(const StatusSignal::slot_type& slot);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUP
