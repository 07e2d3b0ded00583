/*
 * Builds the fixed address of one API call: the constructor works out the secure flag, the full
 * URL and, for a bare IPv4 host, a libcurl resolve entry, and stores them in a shared Impl that no
 * later call changes. forVersion and append only make new endpoints through that constructor.
 */
#include "qvAPIEndpoint.h"

#include "qvAPIHosts.h"

namespace qvAPI {

namespace {

const char kVersionPrefix[] = "v";
const std::string kInsecurePrefix = "http://";
const std::string kSecurePrefix = "https://";
const std::string kPathSeparator = "/";

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

struct Endpoint::Impl {
    bool secure;
    std::string host;
    std::string path;
    std::string url;
    std::string resolve;
};

Endpoint::Endpoint(const std::string& host, const std::string& path, bool secure) {
    auto impl = std::make_shared<Impl>();
    impl->secure = secure;
    impl->host = host;
    impl->path = path;
    std::string prefix;
    // A scheme already on the host overrides the secure argument and leaves prefix empty, so the
    // host text goes into the URL as given.
    if (startsWith(host, kSecurePrefix)) {
        impl->secure = true;
    } else if (startsWith(host, kInsecurePrefix)) {
        impl->secure = false;
    } else {
        prefix = secure ? kSecurePrefix : kInsecurePrefix;
    }
    std::string urlHost = host;
    // A host that carries a scheme fails this test, so only a bare address gets a resolve entry.
    if (isIPv4Address(host)) {
        urlHost = defaultHost();
        // With a default host of "api.x:8443" this gives name "api.x" and port "8443". With
        // "api.x" there is no colon, substr(0, npos) keeps the whole name, and the port is 443 or
        // 80.
        const size_t colon = urlHost.rfind(':');
        const std::string name = urlHost.substr(0, colon);
        const std::string port = colon == std::string::npos ? (impl->secure ? "443" : "80") : urlHost.substr(colon + 1);
        impl->resolve = name + ":" + port + ":" + host;
    }
    impl->url = prefix + urlHost + kPathSeparator + path;
    impl_ = impl;
}

std::shared_ptr<Endpoint> Endpoint::forVersion(unsigned version) {
    return std::make_shared<Endpoint>(currentHostOrDefault(), kVersionPrefix + std::to_string(version), true);
}

std::shared_ptr<Endpoint> Endpoint::append(const std::string& path) const {
    // Passes the stored host, not the URL host, so an IPv4 host is turned into a resolve entry
    // again. It also passes the resolved flag, so a host scheme still wins.
    return std::make_shared<Endpoint>(impl_->host, impl_->path + kPathSeparator + path, impl_->secure);
}

std::string Endpoint::url() const { return impl_->url; }
const std::string& Endpoint::resolve() const { return impl_->resolve; }
bool Endpoint::secure() const { return impl_->secure; }
const std::string& Endpoint::host() const { return impl_->host; }
const std::string& Endpoint::path() const { return impl_->path; }

}  // namespace qvAPI
