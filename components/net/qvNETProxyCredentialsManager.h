#pragma once
// qvNET::ProxyCredentialsManager: the process-wide memory of what each proxy asked for and
// what we answer it with.
//
// Two maps, each behind its own reader/writer lock: proxy -> credentials (at most one entry a
// proxy) and proxy -> authentication-method bits. Every operation takes exactly one of the two
// locks and calls nothing outside while holding it, so the locks never nest. Entries are
// never dropped except by clearCredentials; clearAuthMethods leaves a 0 entry.
//
// qvNET::requestProxyCredentials raises the process-wide "credentials wanted" signal on the
// asking thread; a connected slot may fill the pointer.
#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>
#include <optional>

#include "qvNETProxy.h"

namespace qvNET {

class ProxyCredentialsManager {
public:
    // Created on first use (thread-safe), lives until the process ends.
    static ProxyCredentialsManager& instance();

    void addAuthMethod(const Proxy& proxy, int method);
    void clearAuthMethods(const Proxy& proxy);
    bool hasAuthMethod(const Proxy& proxy, int method) const;
    int authMethods(const Proxy& proxy) const;  // 0 for a proxy never seen

    std::optional<ProxyCredentials> credentials(const Proxy& proxy) const;
    // Stores them only when the proxy has none yet; a caller replacing credentials clears first.
    void setCredentials(const Proxy& proxy, const ProxyCredentials& credentials);
    void clearCredentials(const Proxy& proxy);

    struct Impl;

private:
    ProxyCredentialsManager();
    std::shared_ptr<Impl> impl_;
};

// Slot of the credentials-requested signal: fills the pointer when it can supply credentials.
using ProxyCredentialsSlot = std::function<void(const Proxy&, std::shared_ptr<ProxyCredentials>&)>;

// Asks whoever listens for credentials of the proxy; the pointer stays empty when nobody does.
void requestProxyCredentials(const Proxy& proxy, std::shared_ptr<ProxyCredentials>& credentials);
boost::signals2::connection connectProxyCredentialsRequested(const ProxyCredentialsSlot& slot);

}  // namespace qvNET
