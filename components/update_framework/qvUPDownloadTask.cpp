/*
 * Fetches the update package named by the task's record, verifies its digest and stores it with
 * its sizes in the data file, reporting the outcome on the status signal. Impl holds the record,
 * the data file, the HTTP request and the status signal. Its constructor wires the request's
 * total-size and progress signals and the status signal. run drives download() on the pool thread.
 * The request is released when run ends or the task is interrupted, so a later run returns at once
 * and setBodyLimit only has effect before then.
 */
#include "qvUPDownloadTask.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/thread/exceptions.hpp>

#include "qvAPIHosts.h"
#include "qvCORLog.h"
#include "qvCORSha1.h"
#include "qvCORStrings.h"
#include "qvNETCertificateManager.h"
#include "qvNETHttpGetDownloadRequest.h"
#include "qvUPConfig.h"
#include "qvUPDatafile.h"
#include "qvUPDownloadSignalHandler.h"

namespace qvUP {

namespace {
const char kLogger[] = "updater";
}  // namespace

class DownloadTask::Impl {
public:
    explicit Impl(const Datafile& datafile)
        : datafile(datafile), request(std::make_shared<qvNET::HttpGetDownloadRequest>()) {
        request->connectTotalSize([this](double total) { setDownloadTotalSize(total); });
        // All three handlers point at lastLoggedPercent, which lives as long as Impl.
        request->connectProgress(DownloadSignalHandler(&lastLoggedPercent));
        status.connect(DownloadSignalHandler(&lastLoggedPercent));
        request->setCertificates(qvNET::CertificateManager::instance().get(qvAPI::rootCertificatesName()));
        request->setBodyLimit(static_cast<double>(kMaxPackageBytes));
    }

    // The task's record; an invalid one is first replaced by the stored record when that reads.
    Config& record() {
        // If the stored record cannot be read, the invalid record is returned unchanged.
        if (!config.isValid()) {
            Config stored;
            if (datafile.readConfig(stored)) config = stored;
        }
        return config;
    }

    bool download() {
        Config& current = record();
        if (!boost::istarts_with(current.url(), "https://") && !boost::istarts_with(current.url(), "http://")) {
            QV_LOG_ERROR(kLogger, "The update package address is no HTTP or HTTPS address; nothing is fetched.");
            status(Signals::Cancelled, 0);
            return false;
        }
        request->setURL(current.url());
        const qvNET::HttpResponsePtr response = request->perform();
        if (!response || response->networkCode() != 0) {
            if (response) {
                QV_LOG_ERROR(kLogger, "The update package transfer failed (network code " << response->networkCode()
                                                                                         << ": " << response->errorText() << ")");
            }
            status(Signals::Cancelled, 0);
            return false;
        }
        // Any other status, 206 or 304 included, is reported as HttpError with that status as the
        // value.
        if (response->httpStatus() != 200) {
            status(Signals::HttpError, response->httpStatus());
            return false;
        }
        const std::string& body = response->body();
        // Verified before writing, so a body whose digest differs never becomes the stored
        // package.
        if (!verifyData(body)) {
            status(Signals::CorruptData, 0);
            return false;
        }
        if (!datafile.writePackage(body)) {
            status(Signals::WriteError, 0);
            return false;
        }
        // announcedTotal is still -1 when no length was announced, and !(x > 0) also catches 0 and
        // NaN; the body's length, e.g. 1048576 bytes, then becomes the total.
        if (!(announcedTotal > 0)) current.setDownloadTotalSize(static_cast<double>(body.size()));
        current.setDownloadedSize(static_cast<uint32_t>(body.size()));
        datafile.writeConfig(current);
        status(Signals::Success, 0);
        return true;
    }

    bool verifyData(const std::string& body) {
        const Config& current = record();
        if (current.hashFunction() != Config::SHA1) {
            QV_LOG_ERROR(kLogger, "Unsupported hashing function " << static_cast<int32_t>(current.hashFunction()));
            return false;
        }
        const std::string digest = qvCOR::Sha1::hexDigest(body);
        // Hex case is ignored: a computed "ab12…" matches a recorded "AB12…".
        if (qvCOR::iequals(digest, current.hashValue())) return true;
        QV_LOG_ERROR(kLogger, "SHA1 (" << digest << ") of Update Package does not match expected.");
        return false;
    }

    // Runs from the request's total-size signal before the body arrives and writes the record at
    // once, so the stored total remains even if the download later fails.
    void setDownloadTotalSize(double total) {
        announcedTotal = total;
        QV_LOG_INFO(kLogger, "Total Update Package Size for download (in bytes): " << low32Bits(total, false));
        Config& current = record();
        current.setDownloadTotalSize(total);
        datafile.writeConfig(current);
    }

    Config config;
    Datafile datafile;
    std::shared_ptr<qvNET::HttpGetDownloadRequest> request;
    uint32_t lastLoggedPercent = 0;
    // -1 marks that no length was announced.
    double announcedTotal = -1;
    StatusSignal status;
};

DownloadTask::DownloadTask(const Datafile& datafile) : impl_(std::make_shared<Impl>(datafile)) {
    completed.connect(DownloadSignalHandler(&impl_->lastLoggedPercent));
}

DownloadTask::~DownloadTask() = default;

void DownloadTask::run() {
    // A null request means an earlier run or an interruption already ended this task.
    if (!impl_->request) return;
    impl_->request->setTask(this);
    try {
        impl_->download();
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLogger, "Download of the update file failed: " << error.what());
    } catch (...) {
        QV_LOG_ERROR(kLogger, "Download of the update file failed.");
    }
    impl_->request.reset();
}

void DownloadTask::onInterrupted() {
    impl_->request.reset();
    // After an interruption no status handler is called.
    impl_->status.disconnect_all_slots();
}

void DownloadTask::setConfig(const Config& config) { impl_->config = config; }

void DownloadTask::setDatafile(const Datafile& datafile) { impl_->datafile = datafile; }

void DownloadTask::setBodyLimit(uint64_t bytes) {
    if (impl_->request) impl_->request->setBodyLimit(static_cast<double>(bytes));
}

boost::signals2::connection DownloadTask::connectStatus(const StatusSignal::slot_type& slot) {
    return impl_->status.connect(slot);
}

}  // namespace qvUP
