#pragma once
// qvNET::HttpRequest: one blocking HTTP or HTTPS transfer over libcurl.
//
// Calling order: construct, set the URL and whatever else is needed, addField for each
// parameter, then perform once on the thread that wants the answer; read the response.
// perform blocks the calling thread for the whole transfer (proxy-authentication retries
// included). A request object is configured and performed by one thread at a time; several
// requests may run at once on different threads, each with its own libcurl handles
// (CURLOPT_NOSIGNAL is set). Nothing is kept from one transfer to the next: every perform uses
// a fresh easy handle and a share handle that shares nothing, so every transfer pays for its
// own name lookup, connection and TLS handshake.
//
// Fixed behaviour of every transfer:
//   - redirections are never followed: a 3xx reply comes back as the response;
//   - the connection must be made within 15 seconds; an established transfer that moves
//     nothing for QV_HTTP_STALL_SECONDS (30 by default) ends with code 28, one that moves
//     has no time limit;
//   - the server's certificate and host name are always verified (against the first file of
//     the CA list when one is given, else against libcurl's default store);
//   - TLS 1.2 or later, whatever SSL version code is asked for (SSLv2 and SSLv3 are gone);
//   - the progress check aborts the transfer with code 42 when the task is cancelled or the
//     shared thread pool has stopped.
//
// The proxy comes from the request's own configuration, else from the calling thread's
// qvNET::ProxySettings. A proxy answering 407 makes the request record the methods it offers,
// ask the credentials provider, and retry while the provider supplies credentials.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qvNETHttpResponse.h"
#include "qvNETProxyConfig.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvNET {

using CertificateList = std::vector<std::string>;
using CertificateListPtr = std::shared_ptr<CertificateList>;

// "TLSv1.2+HIGH:!SSLv3:!SSLv2:!aNULL:!NULL:!EXP:!3DES", the cipher list of the web-API calls.
const std::string& defaultCipherList();

class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // A copy with the URL, performed flag, headers, proxy configuration, CA list, SSL version,
    // cipher list, resolve entry and quick exit; no cookies, no credentials provider, no task.
    virtual std::shared_ptr<HttpRequest> clone() const = 0;
    // Records one request parameter the way the method needs it.
    virtual void addField(const std::string& name, const std::string& value) = 0;
    // Method-specific libcurl options.
    virtual void applyOptions(CURL* handle) = 0;
    // The response that receives the next attempt; a new HttpResponse at every call.
    virtual std::shared_ptr<HttpResponse> createResponse();

    void setURL(const std::string& url) { url_ = url; }
    void setHeader(const std::string& name, const std::string& value) { headers_[name] = value; }
    void setAccept(const std::string& value) { setHeader("Accept", value); }
    void setCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }
    void setCertificates(const CertificateListPtr& certificates) { certificates_ = certificates; }
    void setSSLVersion(int code) { sslVersion_ = code; }
    void setCipherList(const std::string& ciphers) { cipherList_ = ciphers; }
    void setTask(qvCOR::AsyncTask* task) { task_ = task; }
    void setProxyConfig(const ProxyConfigPtr& config) { proxyConfig_ = config; }
    // A libcurl resolve entry "<name>:<port>:<address>": the transfer connects to the address
    // while the URL, SNI, Host header and certificate check stay on the name. Empty: none.
    void setResolve(const std::string& entry) { resolve_ = entry; }
    void setCredentialsProvider(const ProxyCredentialsProvider& provider) { credentialsProvider_ = provider; }
    // An aborted transfer, or one out of time, ends at once even while its name lookup runs:
    // libcurl leaves its lookup thread to end on its own (its "quick exit"). Without it libcurl
    // waits for the lookup, as long as the resolver takes (glibc: up to 30 s with three servers).
    void setQuickExit(bool on) { quickExit_ = on; }
    bool hasProxyConfig() const { return static_cast<bool>(proxyConfig_); }

    const std::string& url() const { return url_; }
    bool performed() const { return performed_; }
    const std::map<std::string, std::string>& headers() const { return headers_; }
    const std::map<std::string, std::string>& cookies() const { return cookies_; }
    const CertificateListPtr& certificates() const { return certificates_; }
    int sslVersion() const { return sslVersion_; }
    const std::string& cipherList() const { return cipherList_; }
    qvCOR::AsyncTask* task() const { return task_; }
    const std::string& resolve() const { return resolve_; }
    int maxRedirections() const { return maxRedirections_; }

    // Runs the transfer. An empty pointer when it could not be set up (empty URL, performed
    // before, an option libcurl refused); a libcurl failure comes back inside the response.
    // A download whose thread is interrupted raises boost::thread_interrupted here, after
    // libcurl has returned.
    std::shared_ptr<HttpResponse> perform();

    // Pure helpers of the transfer, for their tests.
    static long curlSSLVersion(int code);
    // CURLOPT_PROXYAUTH values to offer, strongest first, for the recorded method bits: the
    // strongest offered method that is no basic comes first; basic only when nothing stronger
    // was offered; CURLAUTH_BASIC when nothing was recorded.
    static std::vector<unsigned long> proxyAuthChoices(int methods);
    // The cookie text: name=value pairs in ascending order of names, joined by ";".
    static std::string cookieText(const std::map<std::string, std::string>& cookies);

protected:
    HttpRequest() = default;
    // The base copy made by clone.
    HttpRequest(const HttpRequest& other);

private:
    std::shared_ptr<HttpResponse> doRequest();
    // Every option of the transfer but the proxy; false when libcurl refuses one. `headers` and
    // `resolve` receive the header list and the name-to-address entry, which must outlive the transfer.
    using SList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;
    bool setUpHandle(CURL* handle, CURLSH* share, SList& headers, SList& resolve);
    // Performs the transfer through the proxy (none: direct); while the proxy asks for
    // authentication and the credentials provider gives credentials, tries again with them.
    std::shared_ptr<HttpResponse> performThroughProxy(CURL* handle, const ProxyPtr& proxy);

    std::string url_;
    bool performed_ = false;
    std::map<std::string, std::string> headers_;
    std::map<std::string, std::string> cookies_;
    int maxRedirections_ = 16;
    ProxyConfigPtr proxyConfig_;
    ProxyCredentialsProvider credentialsProvider_;
    CertificateListPtr certificates_;
    int sslVersion_ = 0;
    std::string cipherList_;
    std::string resolve_;
    bool quickExit_ = false;
    qvCOR::AsyncTask* task_ = nullptr;
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;
using HttpResponsePtr = std::shared_ptr<HttpResponse>;

}  // namespace qvNET
