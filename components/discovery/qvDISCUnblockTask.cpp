/*
 * Finds an API host that answers even when the default name may be blocked or DNS-poisoned. It
 * first compares DNS resolution with and without DNSSEC. Unless the name looks poisoned, it tries
 * the current host, then the addresses discovery cached in "ips.txt", then at most three randomly
 * drawn built-in fallbacks. Each candidate gets a GET of the version endpoint carrying the default
 * host name, and the first one that answers becomes the current host. unblockingStarted and
 * unblockingFinished bracket only the cache and fallback stages, and all logging happens in test
 * runs only.
 */
#include "qvDISCUnblockTask.h"

#include <cstdlib>
#include <ctime>

#include "qvAPIEndpoint.h"
#include "qvAPIHosts.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvNETCertificateManager.h"
#include "qvNETDnsResolver.h"
#include "qvNETHttpGetRequest.h"

// Everything this task logs is for test runs only.
#define QV_UNBLOCK_LOG(level, message)                                        \
    do {                                                                      \
        if (qvCOR::isDefined("QV_TESTING")) QV_LOG_##level("discovery", message); \
    } while (0)

namespace qvDISC {

namespace {

const char kCacheFile[] = "ips.txt";
const size_t kFallbacksTried = 3;
// The progress check's abort code (the task was cancelled or the pool stopped).
const int kAbortedByCallback = 42;

std::set<std::string> systemResolve(const std::string& name, bool useDNSSEC) {
    qvNET::DnsResolver resolver(name, useDNSSEC);
    resolver.resolve();
    return resolver.addresses();
}

// The API name without a ":port".
std::string nameOnly(const std::string& host) { return host.substr(0, host.rfind(':')); }

// Raises unblockingFinished when the search ends, whichever way it ends.
struct FinishedGuard {
    UnblockTask::Signal& finished;
    // A destructor must not throw, so any exception from a connected handler is swallowed. The
    // guard fires on every return after it is made, and also when an exception leaves findAPIHost.
    ~FinishedGuard() {
        try {
            finished();
        } catch (...) {
        }
    }
};

}  // namespace

UnblockTask::UnblockTask() : UnblockTask(&systemResolve) {}

// The resolver can be injected; the default constructor passes systemResolve.
UnblockTask::UnblockTask(Resolver resolver)
    : resolver_(std::move(resolver)), certificateSet_(qvAPI::rootCertificatesName()), apiHost_(qvAPI::defaultHost()) {}

void UnblockTask::run() { findAPIHost(); }

void UnblockTask::findAPIHost() {
    const bool poisoned = isDNSPoisoned();
    // An empty current host is set to the default before the staging return, so every run leaves
    // one set.
    if (qvAPI::currentHost().empty()) qvAPI::setCurrentHost(apiHost_);
    if (qvCOR::isDefined("QV_STAGING")) {
        QV_UNBLOCK_LOG(INFO, "Skipping DNSSEC check against staging");
        return;
    }
    if (!poisoned) {
        const std::string current = qvAPI::currentHost();
        QV_UNBLOCK_LOG(INFO, "Trying default API hostname \"" << current << "\" as an API proxy...");
        // Success here returns before unblockingStarted, so a reachable current host raises
        // neither signal.
        if (findAPIProxyFromList({current})) return;
    } else {
        QV_UNBLOCK_LOG(INFO, "Default API hostname has been DNS poisoned, skipping default API check.");
    }

    unblockingStarted();
    FinishedGuard guard{unblockingFinished};
    if (qvAPI::ensureCacheFile(kCacheFile)) {
        QV_UNBLOCK_LOG(INFO, "Trying cached list of IPs as API proxy...");
        // The cached list is cleared before loading, so only this file's addresses are tried.
        qvAPI::clearCachedAddresses();
        qvAPI::loadCachedAddresses(kCacheFile);
        if (findAPIProxyFromList(qvAPI::cachedAddresses())) return;
    }
    QV_UNBLOCK_LOG(INFO, "Trying hardcoded list of IPs as API proxy...");
    // Seeding with the current time gives a different draw each second.
    const auto fallbacks = drawFallbacks(qvAPI::fallbackAddresses(), static_cast<unsigned>(std::time(nullptr)));
    if (!findAPIProxyFromList(fallbacks)) QV_UNBLOCK_LOG(INFO, "No available API proxies.");
}

bool UnblockTask::isDNSPoisoned() {
    const std::string name = nameOnly(apiHost_);
    const std::set<std::string> secure = resolver_(name, true);
    if (secure.empty()) {
        QV_UNBLOCK_LOG(DEBUG, "no secure domains found for " << name);
        return true;
    }
    const std::set<std::string> local = resolver_(name, false);
    if (local.empty()) {
        QV_UNBLOCK_LOG(DEBUG, "DNS resolver returned 0 DNS records for API domain.");
        return true;
    }
    QV_UNBLOCK_LOG(DEBUG, "secure DNS IPs found for " << name);
    for (const std::string& address : secure) QV_UNBLOCK_LOG(DEBUG, "    IP: " << address);
    QV_UNBLOCK_LOG(DEBUG, "local resolver DNS IPs found for " << name);
    for (const std::string& address : local) QV_UNBLOCK_LOG(DEBUG, "    IP: " << address);
    // The name counts as poisoned unless at least one DNSSEC address is also returned by the local
    // resolver. For example, secure {A, B} with local {B} is clean, while local {C} is poisoned;
    // either set being empty also counts as poisoned.
    for (const std::string& address : secure) {
        if (local.count(address) != 0) return false;
    }
    return true;
}

bool UnblockTask::findAPIProxyFromList(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        const qvAPI::Endpoint target(candidate, "version", true);
        qvNET::HttpGetRequest request;
        request.setURL(target.url());
        request.setResolve(target.resolve());
        request.setSSLVersion(1);
        request.setCipherList(qvNET::defaultCipherList());
        request.setHeader("Host", apiHost_);
        request.setCertificates(qvNET::CertificateManager::instance().get(certificateSet_));
        request.setTask(this);
        const qvNET::HttpResponsePtr response = request.perform();
        // A missing response gets -1, which matches neither success nor the abort code, so the
        // next candidate is tried.
        const int code = response ? response->networkCode() : -1;

        if (isCancelled()) {
            QV_UNBLOCK_LOG(INFO, "Unblock check terminated by task cancellation.");
            // Cancellation reports true, so findAPIHost returns without trying any further list.
            return true;
        }
        if (code == 0) {
            QV_UNBLOCK_LOG(INFO, candidate << " is available as an API proxy.");
            qvAPI::setCurrentHost(candidate);
            return true;
        }
        if (code == kAbortedByCallback) {
            QV_UNBLOCK_LOG(INFO, "Unblock check terminated by callback");
            // The abort code ends this list with false, so findAPIHost goes on to its next stage.
            return false;
        }
        QV_UNBLOCK_LOG(INFO, candidate << " is not available as an API proxy. (error = " << code << ")");
    }
    return false;
}

std::vector<std::string> UnblockTask::drawFallbacks(std::vector<std::string> addresses, unsigned seed) {
    std::srand(seed);
    // Each position i swaps with a random index from 0 to i, and then the first three are kept.
    // For example, five addresses give three of them, while two addresses stay two.
    for (size_t i = 1; i < addresses.size(); ++i) std::swap(addresses[i], addresses[std::rand() % (i + 1)]);
    if (addresses.size() > kFallbacksTried) addresses.resize(kFallbacksTried);
    return addresses;
}

}  // namespace qvDISC
