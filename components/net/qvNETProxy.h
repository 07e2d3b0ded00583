#pragma once
// An HTTP proxy (host and port) and the credentials presented to it.
//
// Proxies are handled through shared pointers; an empty pointer means a direct connection.
// The operations on a proxy's credentials and authentication methods forward to the
// process-wide qvNET::ProxyCredentialsManager, so every request that uses the same host and
// port sees the same entries, whichever Proxy object it holds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvNET {

struct ProxyCredentials {
    std::string userName;
    std::string password;  // never logged
};

// Authentication methods a proxy asked for, one bit each (recorded per proxy from its 407
// replies).
enum ProxyAuthMethod : int {
    kProxyAuthBasic = 2,
    kProxyAuthDigest = 4,
    kProxyAuthNtlm = 8,
    kProxyAuthNegotiate = 16,
};

class Proxy {
public:
    Proxy() = default;
    Proxy(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    // Ordered by host (byte-wise), then port.
    bool operator<(const Proxy& other) const;
    bool operator==(const Proxy& other) const { return host_ == other.host_ && port_ == other.port_; }
    bool operator!=(const Proxy& other) const { return !(*this == other); }

    // Forwarded to ProxyCredentialsManager::instance().
    void addAuthMethod(int method) const;
    void clearAuthMethods() const;
    bool hasAuthMethod(int method) const;
    int authMethods() const;
    std::optional<ProxyCredentials> credentials() const;
    void setCredentials(const ProxyCredentials& credentials) const;  // keeps existing ones
    void clearCredentials() const;

private:
    std::string host_;
    uint16_t port_ = 0;
};

using ProxyPtr = std::shared_ptr<Proxy>;

}  // namespace qvNET
