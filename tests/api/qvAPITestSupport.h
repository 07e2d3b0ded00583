#pragma once
// What the web-API tests share: the program identity of the web-API tests
// (qvTEST::webAPIIdentity, installed as the process-wide instance) with a cache folder of the
// program's own, and a request of the shape every account call has, to prove the base against it.
#include <yajl/yajl_tree.h>

#include <boost/filesystem.hpp>
#include <memory>

#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvAPIRequest.h"
#include "qvCORLog.h"
#include "qvNETHttpPostRequest.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTTempFolder.h"
#include "qvTESTWebAPIFixture.h"

namespace qvAPITest {

// The identity lives for the whole test program (AppInfo's instance is never cleared); each call
// points its cache at a folder of the program's own, which goes when the program ends (a
// qvTEST::WebAPITest points it at the test's folder instead).
inline qvAI::AppInfo& identity() {
    static qvTEST::TempFolder* cache = [] {
        auto* made = new qvTEST::TempFolder;
        qvTEST::atProgramEnd([made] { delete made; });
        return made;
    }();
    qvAI::AppInfo& info = qvTEST::webAPIIdentity();
    info.setPath(qvAI::kApplicationCachePath, cache->path());
    return info;
}

// A call shaped like the account requests: version 4, a form post with the session cookie,
// "Accept" and "Host" set while building, the "data" object read on success, and the new
// session token taken from the reply's "api_session" cookie.
class SessionRequest : public qvAPI::Request {
public:
    explicit SessionRequest(std::string token, std::string path = "session_call")
        : token_(std::move(token)), path_(std::move(path)) {}

    qvAPI::EndpointPtr endpoint() const override { return qvAPI::Endpoint::forVersion(4)->append(path_); }
    std::string name() const override { return "SessionRequest"; }
    qvNET::HttpRequestPtr buildHttpRequest() override {
        auto request = std::make_shared<qvNET::HttpPostRequest>();
        prepareHttpRequest(*request);
        request->setHeader("Accept", "application/json");
        request->setHeader("Host", qvAPI::defaultHost());
        request->setCookie("api_session", token_);
        request->addField("device_id", "0123456789ABCDEF0123456789ABCDEF01234567");
        request->addField("client_type", "test");
        return request;
    }
    bool hasBodyData() const override { return true; }
    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree& reply) override {
        const char* dataPath[] = {"data", nullptr};
        const yajl_val data = yajl_tree_get(reply.get(), dataPath, yajl_t_object);
        if (data == nullptr) return qvAPI::kStatusBadReply;
        const char* namePath[] = {"name", nullptr};
        const yajl_val value = yajl_tree_get(data, namePath, yajl_t_string);
        if (value != nullptr) resultName = YAJL_GET_STRING(value);
        return qvAPI::kStatusSuccess;
    }
    qvAPI::StatusCode handleJSONBody(const qvNET::HttpResponsePtr& response) override {
        const qvAPI::StatusCode status = Request::handleJSONBody(response);
        if (status != qvAPI::kStatusSuccess) return status;
        const auto cookies = response->cookies("api_session");
        if (cookies.empty()) {
            QV_LOG_WARN("api", "Could not find session cookie in response");
            return qvAPI::kStatusBadReply;
        }
        token_ = cookies.front().value;
        return qvAPI::kStatusSuccess;
    }

    const std::string& token() const { return token_; }
    std::string resultName;

private:
    std::string token_;
    std::string path_;
};

}  // namespace qvAPITest
