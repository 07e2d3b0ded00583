#include "qvNETHttpPostRequest.h"

namespace qvNET {

HttpPostRequest::HttpPostRequest(const HttpPostRequest& other) : HttpRequest(other), fields_(other.fields_) {}

HttpPostRequest::~HttpPostRequest() { curl_mime_free(form_); }

std::shared_ptr<HttpRequest> HttpPostRequest::clone() const {
    return std::shared_ptr<HttpRequest>(new HttpPostRequest(*this));
}

void HttpPostRequest::applyOptions(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_mime_free(form_);
    // Even without fields the body is an (empty) form: a POST without one would make libcurl
    // read the body from its default source, standard input.
    form_ = curl_mime_init(handle);
    for (const auto& field : fields_) {
        curl_mimepart* part = curl_mime_addpart(form_);
        curl_mime_name(part, field.first.c_str());
        curl_mime_data(part, field.second.data(), field.second.size());
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, form_);
}

}  // namespace qvNET
