/*
 * Counts each attempt's body bytes and reports size and progress around the base response's body
 * handling. prepare resets the counters, and each chunk is checked for interruption and the limit
 * before the base keeps it. A false return from the chunk handler ends the transfer without
 * throwing through libcurl.
 */
#include "qvNETHttpDownloadResponse.h"

#include <boost/thread/interruption.hpp>

#include "qvCORLog.h"
#include "qvNETCurl.h"

namespace qvNET {

bool HttpDownloadResponse::prepare(CURL* handle) {
    bytesReceived_ = 0.0;
    sizeQueried_ = false;
    totalSize_ = -1.0;
    return HttpResponse::prepare(handle);
}

bool HttpDownloadResponse::onBodyData(const char* data, size_t length) {
    if (boost::this_thread::interruption_requested()) {
        abandonForInterruption();
        return false;
    }
    if (!sizeQueried_ && handle() != nullptr) querySize();
    // Both the announced size and the running count are checked. With a 100-byte limit, 90 bytes
    // received and a 20-byte chunk, 110 exceeds the limit and the chunk is refused. An unknown
    // size of -1 never exceeds it.
    if (exceedsLimit(totalSize_) || exceedsLimit(bytesReceived_ + static_cast<double>(length))) return false;
    HttpResponse::onBodyData(data, length);
    bytesReceived_ += static_cast<double>(length);
    // A size of 0 or -1 gives no percent. For example, 50 of 200 bytes reports 25.
    if (totalSize_ > 0) progress_(bytesReceived_ * 100.0 / totalSize_, false);
    return true;
}

void HttpDownloadResponse::takeBody() {
    if (!sizeQueried_ && handle() != nullptr) querySize();
    if (totalSize_ > 0) progress_(bytesReceived_ * 100.0 / totalSize_, true);
    HttpResponse::takeBody();
}

bool HttpDownloadResponse::exceedsLimit(double bytes) const {
    if (bodyLimit_ <= 0 || bytes <= bodyLimit_) return false;
    QV_LOG_ERROR("net", "HttpDownloadResponse: the body of " << url() << " exceeds the limit of "
                                                             << static_cast<uint64_t>(bodyLimit_) << " bytes");
    return true;
}

void HttpDownloadResponse::querySize() {
    // Set before the query so that a failed getinfo is not retried on every later chunk.
    sizeQueried_ = true;
    curl_off_t length = -1;
    // The double-valued CURLINFO_CONTENT_LENGTH_DOWNLOAD is deprecated; the _T form gives the
    // same number (-1 when the server sent no length).
    if (Curl::loaded().easyGetinfo(handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        totalSize_ = static_cast<double>(length);
    } else {
        totalSize_ = -1.0;
    }
    size_(totalSize_);
}

}  // namespace qvNET
