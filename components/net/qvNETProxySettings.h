#pragma once
// Per-thread proxy settings.
//
// Each thread has its own ProxySettings (made on first use, freed when the thread ends), two
// stacks in step: configurations and their credentials providers. A request performed on the
// thread without a configuration of its own takes the top entries. ScopedProxySettings pushes
// one entry for its lifetime; scopes nest, the innermost decides, and destroying it restores
// the one outside it (or a direct connection). No locks: only the owning thread touches its
// settings, and scoped objects must be destroyed on the thread that made them, innermost first.
#include <memory>
#include <vector>

#include "qvNETProxyConfig.h"

namespace qvNET {

class ProxySettings {
public:
    // The calling thread's settings.
    static ProxySettings& instance();

    void push(const ProxyConfigPtr& config, const ProxyCredentialsProvider& provider);
    void pop();  // on an empty stack: does nothing (a caller's error, logged)
    ProxyConfigPtr currentConfig() const;
    ProxyCredentialsProvider currentCredentialsProvider() const;

private:
    std::vector<ProxyConfigPtr> configs_;
    std::vector<ProxyCredentialsProvider> providers_;
};

class ScopedProxySettings {
public:
    explicit ScopedProxySettings(const ProxyConfigPtr& config);
    ~ScopedProxySettings();
    ScopedProxySettings(const ScopedProxySettings&) = delete;
    ScopedProxySettings& operator=(const ScopedProxySettings&) = delete;

private:
    ProxyConfigPtr config_;
    ProxyCredentialsProvider provider_;  // empty for the scopes this program makes
};

// Sends every request of the calling thread through 127.0.0.1:port while the caller keeps the
// returned object.
std::shared_ptr<ScopedProxySettings> useLocalProxy(uint16_t port);

}  // namespace qvNET
