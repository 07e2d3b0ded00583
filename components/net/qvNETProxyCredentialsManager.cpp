/*
 * Keeps each proxy's credentials and authentication-method bits in two maps, each behind its own
 * reader/writer lock. It also carries the process-wide signal through which credentials are
 * requested. Readers take a shared lock and writers an exclusive one, and each method locks only
 * the map it touches. The signal is made on first use and never destroyed.
 */
#include "qvNETProxyCredentialsManager.h"

#include <boost/signals2/signal.hpp>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace qvNET {

struct ProxyCredentialsManager::Impl {
    std::map<Proxy, ProxyCredentials> credentials;
    mutable std::shared_mutex credentialsLock;
    std::map<Proxy, int> methods;
    mutable std::shared_mutex methodsLock;
};

ProxyCredentialsManager::ProxyCredentialsManager() : impl_(std::make_shared<Impl>()) {}

ProxyCredentialsManager& ProxyCredentialsManager::instance() {
    static ProxyCredentialsManager manager;  // C++11 guarantees one-time, thread-safe set-up
    return manager;
}

void ProxyCredentialsManager::addAuthMethod(const Proxy& proxy, int method) {
    std::unique_lock<std::shared_mutex> lock(impl_->methodsLock);
    // operator[] starts a new proxy at 0, so bits accumulate: a stored 2 with 8 added gives 10.
    impl_->methods[proxy] |= method;
}

void ProxyCredentialsManager::clearAuthMethods(const Proxy& proxy) {
    std::unique_lock<std::shared_mutex> lock(impl_->methodsLock);
    impl_->methods[proxy] = 0;
}

bool ProxyCredentialsManager::hasAuthMethod(const Proxy& proxy, int method) const {
    // True when any bit of method is stored: a stored 8 asked with 10 (Basic or NTLM) gives true.
    return (authMethods(proxy) & method) != 0;
}

int ProxyCredentialsManager::authMethods(const Proxy& proxy) const {
    std::shared_lock<std::shared_mutex> lock(impl_->methodsLock);
    auto found = impl_->methods.find(proxy);
    return found == impl_->methods.end() ? 0 : found->second;
}

std::optional<ProxyCredentials> ProxyCredentialsManager::credentials(const Proxy& proxy) const {
    std::shared_lock<std::shared_mutex> lock(impl_->credentialsLock);
    auto found = impl_->credentials.find(proxy);
    if (found == impl_->credentials.end()) return std::nullopt;
    return found->second;
}

void ProxyCredentialsManager::setCredentials(const Proxy& proxy, const ProxyCredentials& credentials) {
    std::unique_lock<std::shared_mutex> lock(impl_->credentialsLock);
    // emplace leaves an existing entry untouched, so the first credentials stored for a proxy stay
    // until they are cleared.
    impl_->credentials.emplace(proxy, credentials);
}

void ProxyCredentialsManager::clearCredentials(const Proxy& proxy) {
    std::unique_lock<std::shared_mutex> lock(impl_->credentialsLock);
    impl_->credentials.erase(proxy);
}

namespace {

using CredentialsRequested = boost::signals2::signal<void(const Proxy&, std::shared_ptr<ProxyCredentials>&)>;

CredentialsRequested& credentialsRequested() {
    static CredentialsRequested* signal = new CredentialsRequested;  // lives until the process ends
    return *signal;
}

}  // namespace

void requestProxyCredentials(const Proxy& proxy, std::shared_ptr<ProxyCredentials>& credentials) {
    // Every connected slot runs on this thread with the same pointer, so a later slot sees what an
    // earlier one filled and may replace it. With no slots the pointer is left as it was.
    credentialsRequested()(proxy, credentials);
}

boost::signals2::connection connectProxyCredentialsRequested(const ProxyCredentialsSlot& slot) {
    return credentialsRequested().connect(slot);
}

}  // namespace qvNET
