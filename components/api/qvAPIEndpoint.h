#pragma once
// qvAPI::Endpoint: the address of one web-API call, immutable once made and shared freely
// between threads.
//
// URL rule, applied once at construction:
//   host begins with "https://"  -> secure, nothing put in front
//   host begins with "http://"   -> not secure (whatever was asked), nothing put in front
//   otherwise                    -> "https://" or "http://" by the secure flag
//   then the host, "/", the path (an empty path still gets the "/")
// so forVersion(4) on host api.example.invalid gives https://api.example.invalid/v4, and
// append("some_call") on it gives .../v4/some_call.
//
// A host that is a bare IPv4 address (one chosen by the search for a reachable API address)
// keeps the API name in the URL: the URL is made on qvAPI::defaultHost() and resolve() gives
// the libcurl resolve entry "<name>:<port>:<address>" (port: the default host's own, else
// 443 or 80), so the name is still sent (SNI, "Host") and the certificate is still checked
// against it. For every other host resolve() is empty.
#include <memory>
#include <string>

namespace qvAPI {

class Endpoint {
public:
    Endpoint(const std::string& host, const std::string& path, bool secure);

    // A secure endpoint "v<version>" on the current host; an empty current host is first set
    // to qvAPI::defaultHost.
    static std::shared_ptr<Endpoint> forVersion(unsigned version);
    // A new endpoint on the same host with the same secure flag whose path is this path, "/"
    // and the given path.
    std::shared_ptr<Endpoint> append(const std::string& path) const;

    std::string url() const;
    const std::string& resolve() const;
    bool secure() const;
    const std::string& host() const;
    const std::string& path() const;

    struct Impl;

private:
    std::shared_ptr<const Impl> impl_;
};

using EndpointPtr = std::shared_ptr<Endpoint>;

}  // namespace qvAPI
