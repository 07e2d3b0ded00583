#pragma once
// A web-API request answered without a network: the reply is canned, with the data the test
// gives and a session cookie, and the request reads it as it reads a real one.
//
//     qvACC::FeatureCounter counters(token, device, 0, 0);
//     qvUITest::answer(counters, R"({"usage": [...], "ad_tracker_blocking": [...]})");
#include <memory>
#include <string>

#include "qvAPIResponder.h"
#include "qvNETHttpResponse.h"

namespace qvUITest {

class CannedReply : public qvAPI::Responder {
public:
    explicit CannedReply(std::string data) : body_(R"({"return_code": {"0": "OK"}, "data": )" + data + "}") {}
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr&) override {
        auto response = std::make_shared<qvNET::HttpResponse>();
        response->setHttpStatus(200);
        for (const std::string line : {"HTTP/1.1 200 OK\r\n", "Content-Type: application/json\r\n",
                                       "Set-Cookie: api_session=canned; Path=/\r\n", "\r\n"}) {
            response->onHeaderData(line.data(), line.size());
        }
        response->onBodyData(body_.data(), body_.size());
        response->finish();
        return response;
    }

private:
    std::string body_;
};

// Performs the request (on the calling thread) against the canned reply of `data`.
template <class Request>
void answer(Request& request, const std::string& data) {
    request.setResponder(std::make_shared<CannedReply>(data));
    request.perform();
}

}  // namespace qvUITest
