#include "qvNETHttpRequest.h"

#include <cstdlib>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/interruption.hpp>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvNETCurl.h"
#include "qvNETProxySettings.h"

namespace qvNET {

namespace {

const long kConnectTimeoutSeconds = 15;
// A transfer that moves less than this many bytes a second for the stall time (the setting
// QV_HTTP_STALL_SECONDS) ends with libcurl's code 28, so a silent server cannot hold a caller.
const long kStallBytesPerSecond = 1;

long stallSeconds() {
    const long seconds = std::strtol(qvCOR::setting(qvCOR::Setting::HttpStallSeconds).c_str(), nullptr, 10);
    return seconds > 0 ? seconds : 30;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { Curl::loaded().easyCleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { Curl::loaded().shareCleanup(handle); }
};

// libcurl calls this about once a second, and more often while data flows. Returning 1
// aborts the transfer with CURLE_ABORTED_BY_CALLBACK (42). It only reads flags: nothing here
// may throw through libcurl.
int progressCheck(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* task = static_cast<const qvCOR::AsyncTask*>(data);
    if (qvCOR::AsyncTask::isThreadPoolStopped()) return 1;
    if (task != nullptr && task->isCancelled()) return 1;
    return 0;
}

// Records, from every Proxy-Authenticate value of the reply, the method it names.
void recordAuthMethods(const Proxy& proxy, const HttpResponse& response) {
    static const std::pair<const char*, int> kMethods[] = {
        {"basic", kProxyAuthBasic},
        {"digest", kProxyAuthDigest},
        {"ntlm", kProxyAuthNtlm},
        {"negotiate", kProxyAuthNegotiate},
    };
    proxy.clearAuthMethods();
    for (const std::string& value : response.headerValues("proxy-authenticate")) {
        for (const auto& method : kMethods) {
            const size_t length = std::char_traits<char>::length(method.first);
            if (value.size() >= length && strncasecmp(value.c_str(), method.first, length) == 0) {
                proxy.addAuthMethod(method.second);
                break;
            }
        }
    }
}

// The proxy options of one attempt. False when libcurl refuses one of them.
bool applyProxy(CURL* handle, const ProxyPtr& proxy) {
    const Curl& curl = Curl::loaded();
    // Start from a direct connection (a failure here only leaves an older value in place).
    if (curl.easySetopt(handle, CURLOPT_PROXY, static_cast<char*>(nullptr)) == CURLE_OK &&
        curl.easySetopt(handle, CURLOPT_PROXYPORT, 0L) == CURLE_OK &&
        curl.easySetopt(handle, CURLOPT_PROXYUSERNAME, static_cast<char*>(nullptr)) == CURLE_OK &&
        curl.easySetopt(handle, CURLOPT_PROXYPASSWORD, static_cast<char*>(nullptr)) == CURLE_OK) {
        curl.easySetopt(handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    }
    if (!proxy) return true;

    if (curl.easySetopt(handle, CURLOPT_PROXY, proxy->host().c_str()) != CURLE_OK) return false;
    if (curl.easySetopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy->port())) != CURLE_OK) return false;
    if (const auto credentials = proxy->credentials()) {
        if (!credentials->userName.empty() &&
            curl.easySetopt(handle, CURLOPT_PROXYUSERNAME, credentials->userName.c_str()) != CURLE_OK) {
            return false;
        }
        if (!credentials->password.empty() &&
            curl.easySetopt(handle, CURLOPT_PROXYPASSWORD, credentials->password.c_str()) != CURLE_OK) {
            return false;
        }
    }
    // The strongest recorded method this libcurl can speak; a method it was built without
    // (CURLE_NOT_BUILT_IN) gives way to the next.
    for (unsigned long auth : HttpRequest::proxyAuthChoices(proxy->authMethods())) {
        const CURLcode code = curl.easySetopt(handle, CURLOPT_PROXYAUTH, auth);
        if (code == CURLE_OK) return true;
        if (code != CURLE_NOT_BUILT_IN) return false;
    }
    return false;
}

[[noreturn]] void raiseInterruption() {
    boost::this_thread::interruption_point();  // clears the pending request when there is one
    throw boost::thread_interrupted();
}

}  // namespace

const std::string& defaultCipherList() {
    static const std::string ciphers = "TLSv1.2+HIGH:!SSLv3:!SSLv2:!aNULL:!NULL:!EXP:!3DES";
    return ciphers;
}

HttpRequest::HttpRequest(const HttpRequest& other)
    : url_(other.url_),
      performed_(other.performed_),
      headers_(other.headers_),
      proxyConfig_(other.proxyConfig_),
      certificates_(other.certificates_),
      sslVersion_(other.sslVersion_),
      cipherList_(other.cipherList_),
      resolve_(other.resolve_),
      quickExit_(other.quickExit_) {}

std::shared_ptr<HttpResponse> HttpRequest::createResponse() { return std::make_shared<HttpResponse>(); }

long HttpRequest::curlSSLVersion(int) {
    // The old codes 2 (SSLv3) and 3 (SSLv2) asked for protocols that are broken and that
    // libcurl refuses; every code means TLS 1.2 or later.
    return CURL_SSLVERSION_TLSv1_2;
}

std::vector<unsigned long> HttpRequest::proxyAuthChoices(int methods) {
    // Basic sends the password in the clear: it is offered only when the proxy asked for
    // nothing stronger.
    static const std::pair<int, unsigned long> kStrongestFirst[] = {
        {kProxyAuthNegotiate, CURLAUTH_NEGOTIATE},
        {kProxyAuthNtlm, CURLAUTH_NTLM},
        {kProxyAuthDigest, CURLAUTH_DIGEST},
    };
    std::vector<unsigned long> choices;
    for (const auto& method : kStrongestFirst) {
        if (methods & method.first) choices.push_back(method.second);
    }
    if (choices.empty()) choices.push_back(CURLAUTH_BASIC);
    return choices;
}

std::string HttpRequest::cookieText(const std::map<std::string, std::string>& cookies) {
    std::string text;
    for (const auto& cookie : cookies) {
        if (!text.empty()) text += ";";
        text += cookie.first + "=" + cookie.second;
    }
    return text;
}

std::shared_ptr<HttpResponse> HttpRequest::perform() {
    ProxySettings& settings = ProxySettings::instance();
    if (ProxyConfigPtr config = settings.currentConfig(); config && !proxyConfig_) {
        proxyConfig_ = config;
        credentialsProvider_ = settings.currentCredentialsProvider();
    }
    return doRequest();
}

std::shared_ptr<HttpResponse> HttpRequest::doRequest() {
    if (url_.empty() || performed_) return nullptr;
    performed_ = true;

    // libcurl (and the TLS library under it) is loaded and set up by the first request of the
    // program: a program that never makes one never maps it.
    const Curl* curl = Curl::instance();
    if (curl == nullptr) return nullptr;

    // The share handle is declared first so that it is released last: libcurl refuses to
    // release a share handle that an easy handle still uses.
    std::unique_ptr<CURLSH, ShareDeleter> share(curl->shareInit());
    std::unique_ptr<CURL, EasyDeleter> easy(curl->easyInit());
    if (!easy || !share) return nullptr;
    // Both lists must outlive the transfer: libcurl reads them while it runs.
    SList headers(nullptr, curl->slistFreeAll);
    SList resolve(nullptr, curl->slistFreeAll);
    if (!setUpHandle(easy.get(), share.get(), headers, resolve)) return nullptr;

    std::vector<ProxyPtr> proxies;
    if (proxyConfig_) proxies = proxyConfig_->proxiesFor(url_);
    return performThroughProxy(easy.get(), proxies.empty() ? ProxyPtr() : proxies.front());
}

bool HttpRequest::setUpHandle(CURL* handle, CURLSH* share, SList& headers, SList& resolve) {
    const Curl& curl = Curl::loaded();
    curl.shareSetopt(share, CURLSHOPT_UNSHARE, CURL_LOCK_DATA_DNS);

    curl.easySetopt(handle, CURLOPT_SHARE, share);
    curl.easySetopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds());
    curl.easySetopt(handle, CURLOPT_URL, url_.c_str());
    if (!resolve_.empty()) {
        resolve.reset(curl.slistAppend(nullptr, resolve_.c_str()));
        if (!resolve || curl.easySetopt(handle, CURLOPT_RESOLVE, resolve.get()) != CURLE_OK) return false;
    }
    if (curl.easySetopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirections_)) != CURLE_OK) return false;

    // Peer and host are checked for every request, with or without a CA list of our own.
    if (curl.easySetopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK) return false;
    if (curl.easySetopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK) return false;
    if (certificates_ && !certificates_->empty()) {
        if (curl.easySetopt(handle, CURLOPT_CAINFO, certificates_->front().c_str()) != CURLE_OK) return false;
    }

    if (curl.easySetopt(handle, CURLOPT_SSLVERSION, curlSSLVersion(sslVersion_)) != CURLE_OK) return false;
    if (!cipherList_.empty() &&
        curl.easySetopt(handle, CURLOPT_SSL_CIPHER_LIST, cipherList_.c_str()) != CURLE_OK) {
        return false;
    }

    applyOptions(handle);

    for (const auto& header : headers_) {
        const std::string line = header.first + ": " + header.second;
        curl_slist* appended = curl.slistAppend(headers.get(), line.c_str());
        if (appended == nullptr) return false;
        headers.release();
        headers.reset(appended);
    }
    curl.easySetopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps its own copy of the text.
    curl.easySetopt(handle, CURLOPT_COOKIE, cookieText(cookies_).c_str());

    // A libcurl older than 7.87 does not know the option: its transfers wait for the lookup.
    if (quickExit_) curl.easySetopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl.easySetopt(handle, CURLOPT_XFERINFODATA, static_cast<void*>(task_));
    curl.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, &progressCheck);
    curl.easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
    return true;
}

std::shared_ptr<HttpResponse> HttpRequest::performThroughProxy(CURL* handle, const ProxyPtr& proxy) {
    const Curl& curl = Curl::loaded();
    for (;;) {
        if (!applyProxy(handle, proxy)) return nullptr;

        std::shared_ptr<HttpResponse> response = createResponse();
        response->setURL(url_);
        response->setProxy(proxy);
        if (!response->prepare(handle)) return nullptr;

        const CURLcode code = curl.easyPerform(handle);
        response->setNetworkCode(code);
        if (response->abandonedForInterruption() ||
            (code == CURLE_ABORTED_BY_CALLBACK && response->raisesInterruption() &&
             boost::this_thread::interruption_requested())) {
            response->forgetHandle();
            raiseInterruption();
        }
        if (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK) {
            response->forgetHandle();
            return response;
        }

        long httpStatus = 0;
        long connectStatus = 0;
        curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &httpStatus);
        curl.easyGetinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        response->setErrorText(curl.easyStrerror(code));
        response->setHttpStatus(static_cast<int>(httpStatus));
        response->setConnectStatus(static_cast<int>(connectStatus));
        response->finish();
        response->forgetHandle();

        // A 407 without a proxy is the server's own answer: nothing to authenticate to.
        if (!proxy || !response->proxyAuthenticationRequired()) return response;

        QV_LOG_INFO(kLog, "Proxy Authentication Required for " << proxy->host() << ":" << proxy->port() << ".");
        proxy->clearCredentials();
        recordAuthMethods(*proxy, *response);
        std::shared_ptr<ProxyCredentials> credentials;
        if (credentialsProvider_) credentialsProvider_(*proxy, credentials);
        if (!credentials) {
            QV_LOG_WARN(kLog, "HttpRequest: Did not receive proxy credentials.");
            return response;
        }
        QV_LOG_INFO(kLog, "HttpRequest: Received proxy credentials.  Retrying HTTP request.");
        proxy->setCredentials(*credentials);
    }
}

}  // namespace qvNET
