/*
 * Turns a download's progress, completion and status signals into log lines on the "updater"
 * logger, with one call operator for each signal shape. The progress operator limits its own
 * output through a percent value it reads and writes via the pointer given at construction, so
 * every handler built over the same pointer shares one record of the last step logged.
 */
#include "qvUPDownloadSignalHandler.h"

#include "qvCORLog.h"

namespace qvUP {

namespace {
const char kLogger[] = "updater";
}  // namespace

void DownloadSignalHandler::operator()(double percent, bool last) const {
    if (last) {
        QV_LOG_INFO(kLogger, "Downloaded 100% and received 'last' signal.");
        return;
    }
    // Rejects negatives, values over 100 and NaN (which fails both comparisons) before the cast,
    // which needs a value in range.
    if (!(percent >= 0 && percent <= 100)) return;
    const auto whole = static_cast<uint32_t>(percent);
    // Logs 5% steps, each once: 37.9 gives 37, skipped; 40.2 gives 40, logged and stored; 40.8
    // then gives 40 again, skipped. With the shared value at 0, as the task starts it, 0% is not
    // logged.
    if (whole % 5 == 0 && whole != *lastLoggedPercent_) {
        QV_LOG_INFO(kLogger, "Downloaded " << whole << "%.");
        *lastLoggedPercent_ = whole;
    }
}

void DownloadSignalHandler::operator()(std::weak_ptr<qvCOR::AsyncTask>) const {
    QV_LOG_DEBUG(kLogger, "Download task is complete.");
}

void DownloadSignalHandler::operator()(Signals::DownloadStatusTypes status, int32_t value) const {
    switch (status) {
        case Signals::Success:
            QV_LOG_INFO(kLogger, "Download of the update file was successful.");
            break;
        case Signals::HttpError:
            QV_LOG_ERROR(kLogger, "Download of the update file was not " << "successful with HTTP status: " << value);
            break;
        case Signals::CorruptData:
            QV_LOG_ERROR(kLogger, "Download of the update file was not " << "successful. Data was corrupt.");
            break;
        case Signals::WriteError:
            QV_LOG_ERROR(kLogger, "Download of the update file was not " << "successful. Data could not be written to "
                                                                         << "the update file.");
            break;
        case Signals::Cancelled:
            QV_LOG_ERROR(kLogger, "Download of the update file was cancelled.");
            break;
        default:
            QV_LOG_ERROR(kLogger, "Download of the update file was not " << "successful for reasons unknown.");
            break;
    }
}

}  // namespace qvUP
