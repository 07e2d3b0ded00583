#pragma once
// qvNET::HttpGetDownloadRequest: a GET whose one response (made with the request, the same
// object for every attempt) reports the download's size and progress. Slots run on the
// transferring thread. A clone is a plain HttpGetRequest without the download response.
#include "qvNETHttpDownloadResponse.h"
#include "qvNETHttpGetRequest.h"

namespace qvNET {

class HttpGetDownloadRequest : public HttpGetRequest {
public:
    HttpGetDownloadRequest() : response_(std::make_shared<HttpDownloadResponse>()) {}

    std::shared_ptr<HttpRequest> clone() const override;
    std::shared_ptr<HttpResponse> createResponse() override { return response_; }

    boost::signals2::connection connectProgress(const HttpDownloadResponse::ProgressSignal::slot_type& slot);
    boost::signals2::connection connectTotalSize(const HttpDownloadResponse::SizeSignal::slot_type& slot);
    // The most body bytes kept (HttpDownloadResponse::setBodyLimit); 0, the default, for none.
    void setBodyLimit(double bytes) { response_->setBodyLimit(bytes); }

private:
    std::shared_ptr<HttpDownloadResponse> response_;
};

}  // namespace qvNET
