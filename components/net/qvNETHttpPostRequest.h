#pragma once
// qvNET::HttpPostRequest: a POST whose body is a multipart form (multipart/form-data). The
// fields are kept by name (adding a name again replaces its value) and go out in ascending
// byte order of their names, one part each:
//
//     --<boundary> CRLF
//     Content-Disposition: form-data; name="<name>" CRLF
//     CRLF
//     <value> CRLF
//     ...
//     --<boundary>-- CRLF
//
// The form is built by libcurl's mime interface when the request is performed and lives as
// long as the request.
#include <map>

#include "qvNETHttpRequest.h"

namespace qvNET {

class HttpPostRequest : public HttpRequest {
public:
    HttpPostRequest() = default;
    ~HttpPostRequest() override;

    std::shared_ptr<HttpRequest> clone() const override;
    void addField(const std::string& name, const std::string& value) override { fields_[name] = value; }
    void applyOptions(CURL* handle) override;

    const std::map<std::string, std::string>& fields() const { return fields_; }

private:
    HttpPostRequest(const HttpPostRequest& other);

    std::map<std::string, std::string> fields_;
    curl_mime* form_ = nullptr;
};

}  // namespace qvNET
