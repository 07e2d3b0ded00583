#pragma once
// qvNET::HttpGetRequest: a plain GET. It has no parameters of its own: addField is ignored.
#include "qvNETHttpRequest.h"

namespace qvNET {

class HttpGetRequest : public HttpRequest {
public:
    HttpGetRequest() = default;

    std::shared_ptr<HttpRequest> clone() const override;
    void addField(const std::string&, const std::string&) override {}
    void applyOptions(CURL*) override {}

protected:
    HttpGetRequest(const HttpGetRequest& other) = default;
};

}  // namespace qvNET
