#include "qvNETHttpPostRequest.h"

#include "qvNETCurl.h"

namespace qvNET {

HttpPostRequest::HttpPostRequest(const HttpPostRequest& other) : HttpRequest(other), fields_(other.fields_) {}

HttpPostRequest::~HttpPostRequest() {
    // A form exists only once libcurl is loaded.
    if (form_ != nullptr) Curl::loaded().mimeFree(form_);
}

std::shared_ptr<HttpRequest> HttpPostRequest::clone() const {
    return std::shared_ptr<HttpRequest>(new HttpPostRequest(*this));
}

void HttpPostRequest::applyOptions(CURL* handle) {
    const Curl& curl = Curl::loaded();
    curl.easySetopt(handle, CURLOPT_POST, 1L);
    curl.mimeFree(form_);
    // Even without fields the body is an (empty) form: a POST without one would make libcurl
    // read the body from its default source, standard input.
    form_ = curl.mimeInit(handle);
    for (const auto& field : fields_) {
        curl_mimepart* part = curl.mimeAddpart(form_);
        curl.mimeName(part, field.first.c_str());
        curl.mimeData(part, field.second.data(), field.second.size());
    }
    curl.easySetopt(handle, CURLOPT_MIMEPOST, form_);
}

}  // namespace qvNET
