/*
 * Keeps each thread's stacks of proxy configurations and credential providers in a thread-specific
 * slot, created the first time that thread asks. push and pop change both stacks together, and the
 * current entries are read from their tops. The scoped object pushes in its constructor and pops
 * in its destructor.
 */
#include "qvNETProxySettings.h"

#include <boost/thread/tss.hpp>

#include "qvCORLog.h"

namespace qvNET {

namespace {


// The per-thread slot: each thread that asks gets its own settings, deleted at thread end.
boost::thread_specific_ptr<ProxySettings>& settingsSlot() {
    static boost::thread_specific_ptr<ProxySettings>* slot = new boost::thread_specific_ptr<ProxySettings>;
    return *slot;
}

}  // namespace

ProxySettings& ProxySettings::instance() {
    auto& slot = settingsSlot();
    if (slot.get() == nullptr) slot.reset(new ProxySettings);
    return *slot;
}

void ProxySettings::push(const ProxyConfigPtr& config, const ProxyCredentialsProvider& provider) {
    configs_.push_back(config);
    providers_.push_back(provider);
}

void ProxySettings::pop() {
    // Logged and ignored, so both stacks keep the same length.
    if (configs_.empty()) {
        QV_LOG_ERROR(kLog, "ProxySettings: pop on an empty stack");
        return;
    }
    configs_.pop_back();
    providers_.pop_back();
}

ProxyConfigPtr ProxySettings::currentConfig() const {
    return configs_.empty() ? ProxyConfigPtr() : configs_.back();
}

ProxyCredentialsProvider ProxySettings::currentCredentialsProvider() const {
    return providers_.empty() ? ProxyCredentialsProvider() : providers_.back();
}

ScopedProxySettings::ScopedProxySettings(const ProxyConfigPtr& config) : config_(config) {
    // provider_ is default-constructed, so the provider pushed here is empty.
    ProxySettings::instance().push(config_, provider_);
}

ScopedProxySettings::~ScopedProxySettings() { ProxySettings::instance().pop(); }

std::shared_ptr<ScopedProxySettings> useLocalProxy(uint16_t port) {
    auto config = std::make_shared<FixedProxyConfig>(Proxy("127.0.0.1", port));
    return std::make_shared<ScopedProxySettings>(config);
}

}  // namespace qvNET
