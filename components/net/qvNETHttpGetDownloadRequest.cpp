#include "qvNETHttpGetDownloadRequest.h"

namespace qvNET {

std::shared_ptr<HttpRequest> HttpGetDownloadRequest::clone() const {
    // The base copy only: the clone is a plain GET and has no download response.
    return HttpGetRequest::clone();
}

boost::signals2::connection HttpGetDownloadRequest::connectProgress(
    const HttpDownloadResponse::ProgressSignal::slot_type& slot) {
    return response_->progressSignal().connect(slot);
}

boost::signals2::connection HttpGetDownloadRequest::connectTotalSize(
    const HttpDownloadResponse::SizeSignal::slot_type& slot) {
    return response_->sizeSignal().connect(slot);
}

}  // namespace qvNET
