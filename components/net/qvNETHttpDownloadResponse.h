#pragma once
// qvNET::HttpDownloadResponse: the response of a download request. Keeps the body like its
// base and also reports the download's size (once, -1 when the server sent no length) and its
// progress in percent (after every chunk, and once more with last = true when finished; never
// when the size is unknown). Signals are raised on the transferring thread.
//
// When the transferring thread is asked to stop (its task was cancelled) the body callback
// refuses the next chunk, libcurl ends the transfer, and the request raises the thread's
// interruption after libcurl has returned: no exception ever crosses libcurl.
//
// A body limit (none by default) bounds what is kept in memory: a server that announces a
// longer body, or sends more bytes than the limit, has the transfer ended by refusing the
// data (libcurl's write error 23, logged at ERROR).
#include <boost/signals2/signal.hpp>

#include "qvNETHttpResponse.h"

namespace qvNET {

class HttpDownloadResponse : public HttpResponse {
public:
    using ProgressSignal = boost::signals2::signal<void(double percent, bool last)>;
    using SizeSignal = boost::signals2::signal<void(double bytes)>;

    HttpDownloadResponse() = default;
    ~HttpDownloadResponse() override = default;

    // Each attempt (a proxy's 407 makes the request try again with the same response) counts
    // and sizes its own transfer, so the 407 page never skews the download's progress.
    bool prepare(CURL* handle) override;
    bool onBodyData(const char* data, size_t length) override;
    bool raisesInterruption() const override { return true; }

    ProgressSignal& progressSignal() { return progress_; }
    SizeSignal& sizeSignal() { return size_; }
    double totalSize() const { return totalSize_; }
    double bytesReceived() const { return bytesReceived_; }
    // The most body bytes accepted; 0 for no limit. Set before the transfer.
    void setBodyLimit(double bytes) { bodyLimit_ = bytes; }

protected:
    void takeBody() override;

private:
    void querySize();
    bool exceedsLimit(double bytes) const;

    double bytesReceived_ = 0.0;
    bool sizeQueried_ = false;
    double totalSize_ = -1.0;
    double bodyLimit_ = 0.0;
    ProgressSignal progress_;
    SizeSignal size_;
};

}  // namespace qvNET
