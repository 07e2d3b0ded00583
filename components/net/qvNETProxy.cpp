/*
 * Gives Proxy its ordering and forwards every credential and authentication-method call to the
 * process-wide ProxyCredentialsManager, with the proxy itself as the key, so the state lives there
 * and not in the Proxy object.
 */
#include "qvNETProxy.h"

#include "qvNETProxyCredentialsManager.h"

namespace qvNET {

// Host first, then port: ("a", 8080) sorts before ("b", 80), and the manager's maps use this
// order.
bool Proxy::operator<(const Proxy& other) const {
    if (host_ != other.host_) return host_ < other.host_;
    return port_ < other.port_;
}

void Proxy::addAuthMethod(int method) const { ProxyCredentialsManager::instance().addAuthMethod(*this, method); }
void Proxy::clearAuthMethods() const { ProxyCredentialsManager::instance().clearAuthMethods(*this); }
bool Proxy::hasAuthMethod(int method) const {
    return ProxyCredentialsManager::instance().hasAuthMethod(*this, method);
}
int Proxy::authMethods() const { return ProxyCredentialsManager::instance().authMethods(*this); }
std::optional<ProxyCredentials> Proxy::credentials() const {
    return ProxyCredentialsManager::instance().credentials(*this);
}
void Proxy::setCredentials(const ProxyCredentials& credentials) const {
    ProxyCredentialsManager::instance().setCredentials(*this, credentials);
}
void Proxy::clearCredentials() const { ProxyCredentialsManager::instance().clearCredentials(*this); }

}  // namespace qvNET
