#pragma once
// qvAPI::Request: the base of every web-API call (account, discovery and region requests, the
// update check).
//
// perform() runs one call from beginning to end and never throws (only a download's thread
// interruption passes through): an exception of a subclass's step ends the call with 4 before
// a reply arrived and with 2 after it, so the task around it still completes. The subclass builds the
// HTTP request (buildHttpRequest), the base completes it with the client's standard settings
// and headers (prepareHttpRequest), sends it through the responder, and turns the outcome into
// one StatusCode, checking in this order:
//
//     no response                         -> 4
//     CONNECT status not 0 and not 200    -> 3  ERROR "HTTP CONNECT error: (...)"
//     libcurl code not 0                  -> 4  ERROR "Network error: (...)"
//     isHttpStatusOK (200)                -> handleJSONBody / handleNonJSONBody
//     any other HTTP status (3xx too)     -> 3  ERROR "Bad server response: (...)"
//
// JSON reply (parsed with yajl's tree interface):
//
//     { "return_code": { "<decimal code>": "<message>", ... },   // 0 means success
//       "data": { ...results, or on an API error "title", "button_text", "partner_name",
//                 "message", "url" } }
//
// A reply is a success when any return-code member is 0, an API error when all are other
// codes; every non-zero code is appended to errors() with its message (or the custom
// "message" of "data" when there is one). The error list and the custom texts are never
// cleared: a second perform appends.
//
// Threads: one thread at a time uses a request (the pool thread while it performs, the owner
// afterwards). The task pointer is read by the transfer's progress check while another thread
// may cancel the task; cancelling aborts the transfer (network code 42, status 4).
// Reply bodies reach the log (TRACE, DEBUG) only with secret values masked.
#include <yajl/yajl_tree.h>

#include <memory>
#include <string>
#include <vector>

#include "qvAPIEndpoint.h"
#include "qvAPIError.h"
#include "qvAPIResponder.h"
#include "qvNETHttpRequest.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvAPI {

// The root of a parsed reply; freed with yajl_tree_free.
using JSONTree = std::shared_ptr<yajl_val_s>;

class Request {
public:
    Request() = default;
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    virtual EndpointPtr endpoint() const = 0;
    virtual std::string name() const = 0;
    virtual qvNET::HttpRequestPtr buildHttpRequest() = 0;
    virtual StatusCode parseHttpResponse(const qvNET::HttpResponsePtr& response);
    virtual bool isHttpStatusOK(const qvNET::HttpResponsePtr& response) const;
    virtual bool expectsJSON() const { return true; }
    virtual bool hasBodyData() const { return false; }
    virtual StatusCode handleNonJSONBody(const qvNET::HttpResponsePtr& response);
    virtual StatusCode handleJSONBody(const qvNET::HttpResponsePtr& response);
    virtual StatusCode parseJSONReturnCode(const JSONTree& reply, std::vector<Error>& errors);
    virtual StatusCode parseJSONBodyData(const JSONTree& reply);
    virtual void parseJSONCustomError(const JSONTree& reply);

    void perform();
    // CA set "root", the endpoint's URL, TLS 1.2+ with the default cipher list, the task, and
    // the client headers. Calling it twice changes nothing more.
    void prepareHttpRequest(qvNET::HttpRequest& request) const;

    StatusCode statusCode() const { return status_; }
    int httpStatus() const { return httpStatus_; }
    int networkCode() const { return networkCode_; }
    int connectStatus() const { return connectStatus_; }
    const std::string& networkErrorText() const { return networkErrorText_; }
    const std::vector<Error>& errors() const { return errors_; }
    const std::string& customTitle() const { return customTitle_; }
    const std::string& customButtonText() const { return customButtonText_; }
    const std::string& customPartnerName() const { return customPartnerName_; }
    const std::string& customMessage() const { return customMessage_; }
    const std::string& customURL() const { return customURL_; }
    // True for libcurl's TLS and certificate failures (35 51 53 54 58 59 60 64 66 77 80 82 83).
    bool isSSLError() const;

    void setTask(qvCOR::AsyncTask* task) { task_ = task; }
    qvCOR::AsyncTask* task() const { return task_; }
    // The sender; a NetworkResponder is made at the first perform when none is set.
    void setResponder(const std::shared_ptr<Responder>& responder) { responder_ = responder; }

protected:
    void dumpErrors(const std::string& prefix) const;

private:
    std::string networkErrorText_;
    std::string customTitle_;
    std::string customButtonText_;
    std::string customPartnerName_;
    std::string customMessage_;
    std::string customURL_;
    int httpStatus_ = 0;
    int networkCode_ = 0;
    int connectStatus_ = 0;
    StatusCode status_ = kStatusSuccess;
    std::vector<Error> errors_;
    std::shared_ptr<Responder> responder_;
    qvCOR::AsyncTask* task_ = nullptr;
};

// Logs the request's codes and collected errors at DEBUG.
void log(const Request& request);

}  // namespace qvAPI
