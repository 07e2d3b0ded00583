#pragma once
// qvNET::HttpResponse: what one transfer of a qvNET::HttpRequest brought back.
//
// Created by its request for one attempt, prepared with the libcurl handle, filled by
// libcurl's header and body callbacks during curl_easy_perform, then either handed back
// unfinished (timeout 28, abort 42: no headers, cookies or body, statuses 0) or finished: the
// request stores the codes, finish() parses the headers and cookies and takes the body, and the
// handle is forgotten. From then on it is only read. No lock: it is filled and read on the
// transferring thread (a caller may read it on another thread after the transfer is over).
//
// Header block as libcurl delivers it (every reply of the transfer, in order; through a proxy
// tunnel the proxy's CONNECT reply comes first, and a "100 Continue" or a proxy's 407 before a
// retried request also show up):
//
//     HTTP/1.1 200 Connection established CRLF
//     CRLF
//     HTTP/1.1 200 OK CRLF
//     Name: value CRLF
//     <blank or tab> continuation of the previous value CRLF
//     CRLF
//
// Lines are split at every CR and every LF. A line that begins with "HTTP/" opens the block
// of the next reply. Headers of every block are kept (a CONNECT 407's Proxy-Authenticate is
// needed); cookies are taken from the last block only, so a proxy cannot plant a cookie in
// its CONNECT reply.
#include <curl/curl.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qvNETCookie.h"
#include "qvNETProxy.h"

namespace qvNET {

class HttpResponse {
public:
    HttpResponse() = default;
    virtual ~HttpResponse() = default;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    // Read access, valid once the request has returned the response.
    int networkCode() const { return networkCode_; }
    int httpStatus() const { return httpStatus_; }
    int connectStatus() const { return connectStatus_; }
    const std::string& errorText() const { return errorText_; }
    const std::string& body() const { return body_; }
    const std::string& url() const { return url_; }
    const ProxyPtr& proxy() const { return proxy_; }
    // All values of the header (name compared lower-cased), in the order received.
    std::vector<std::string> headerValues(const std::string& name) const;
    // Copies of the cookies stored under the lower-cased name, in the order received.
    std::vector<Cookie> cookies(const std::string& name) const;
    // Through a proxy to an https URL: the CONNECT status is 407; otherwise the HTTP status is.
    bool proxyAuthenticationRequired() const;

    // Written by the request.
    void setURL(const std::string& url) { url_ = url; }
    void setProxy(const ProxyPtr& proxy) { proxy_ = proxy; }
    void setNetworkCode(int code) { networkCode_ = code; }
    void setErrorText(const std::string& text) { errorText_ = text; }
    void setHttpStatus(int status) { httpStatus_ = status; }
    void setConnectStatus(int status) { connectStatus_ = status; }
    // Installs the body and header callbacks; false when libcurl refuses one of them.
    virtual bool prepare(CURL* handle);
    virtual void finish();
    void forgetHandle() { handle_ = nullptr; }
    // True when the body callback refused data because the transferring thread was asked to
    // stop; the request raises the interruption once libcurl has returned.
    bool abandonedForInterruption() const { return abandonedForInterruption_; }
    // True for responses whose transfer ends by the thread's interruption when it is aborted
    // while the thread is asked to stop (downloads); false for plain responses, which come
    // back with code 42 instead.
    virtual bool raisesInterruption() const { return false; }
    void abandonForInterruption() { abandonedForInterruption_ = true; }

    // Fed by libcurl's callbacks (tests feed them directly). onBodyData returns false to
    // refuse the bytes, which ends the transfer with CURLE_WRITE_ERROR.
    virtual void onHeaderData(const char* data, size_t length);
    virtual bool onBodyData(const char* data, size_t length);

protected:
    virtual void parseHeaders();
    virtual void takeBody();
    CURL* handle() const { return handle_; }

    std::ostringstream bodyBuffer_;

private:
    void parseCookie(const std::string& value);

    std::string errorText_;
    CURL* handle_ = nullptr;
    std::string url_;
    int networkCode_ = 0;
    int httpStatus_ = 0;
    int connectStatus_ = 0;
    ProxyPtr proxy_;
    std::multimap<std::string, std::string> headers_;
    std::multimap<std::string, Cookie> cookies_;
    std::string body_;
    std::string headerBuffer_;
    bool abandonedForInterruption_ = false;
};

}  // namespace qvNET
