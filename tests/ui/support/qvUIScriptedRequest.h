#pragma once
// qvUITest::ScriptedRequest: a web-API request whose reply the test makes (the transfer's result,
// the HTTP status, the body), optionally held until the test opens its gate; it answers itself.
// For the window tasks (ui/base) and the main window's request error check (ui/mainwindow);
// uses the web-API base (components/api) only.
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "qvAPIRequest.h"
#include "qvAPIResponder.h"
#include "qvNETHttpPostRequest.h"
#include "qvNETHttpResponse.h"

namespace qvUITest {

class ScriptedRequest : public qvAPI::Request, public qvAPI::Responder {
public:
    ScriptedRequest(int network, int http, std::string body) : network_(network), http_(http), body_(std::move(body)) {}
    qvAPI::EndpointPtr endpoint() const override { return qvAPI::Endpoint::forVersion(3)->append("scripted"); }
    std::string name() const override { return "Scripted"; }
    qvNET::HttpRequestPtr buildHttpRequest() override { return std::make_shared<qvNET::HttpPostRequest>(); }
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr&) override {
        if (gate.valid()) gate.wait();
        auto response = std::make_shared<qvNET::HttpResponse>();
        response->setNetworkCode(network_);
        response->setHttpStatus(http_);
        response->onBodyData(body_.data(), body_.size());
        response->finish();
        return response;
    }

    // The request answers itself; not owning, so it is no cycle.
    std::shared_ptr<qvAPI::Responder> asResponder() { return std::shared_ptr<qvAPI::Responder>(std::shared_ptr<void>(), this); }

    std::shared_future<void> gate;  // when set, the reply waits for it

private:
    int network_, http_;
    std::string body_;
};


}  // namespace qvUITest
