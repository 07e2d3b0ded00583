#include "qvNETDnsResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unbound.h>

#include <cstring>
#include <fstream>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvNETDnsTrustAnchor.h"

namespace qvNET {
namespace {

constexpr int kTypeA = 1;
constexpr int kClassIN = 1;

std::string dotted(const void* fourBytes) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, fourBytes, text, sizeof text);
    return text;
}

// Creates the anchor file with the root keys when it cannot be opened for reading. A file
// that exists is left to libunbound, which keeps its trust state in it.
void ensureTrustAnchorFile(const std::string& path, bool testing) {
    if (testing) QV_LOG_DEBUG(kLog, "checking for unbound anchor file");
    if (std::ifstream(path).is_open()) return;
    if (testing) QV_LOG_DEBUG(kLog, "creating unbound anchor file");
    if (path.empty()) return;  // no cache folder: the lookup goes on without an anchor
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << rootTrustAnchorText();
}

}  // namespace

struct DnsResolver::Impl {
    std::string hostName;
    bool useDNSSEC;
    std::set<std::string> addresses;
    std::shared_ptr<Unbound> unbound;

    void plainLookup();
    void validatingLookup();
    void acceptSecureAnswer(const ub_result& result);
};

DnsResolver::DnsResolver(const std::string& hostName, bool useDNSSEC)
    : DnsResolver(hostName, useDNSSEC, Unbound::system()) {}

DnsResolver::DnsResolver(const std::string& hostName, bool useDNSSEC, std::shared_ptr<Unbound> unbound)
    : impl_(std::make_shared<Impl>(Impl{hostName, useDNSSEC, {}, std::move(unbound)})) {}

void DnsResolver::resolve() {
    if (impl_->useDNSSEC) impl_->validatingLookup();
    else impl_->plainLookup();
}

const std::set<std::string>& DnsResolver::addresses() const { return impl_->addresses; }

std::size_t DnsResolver::addressCount() const { return impl_->addresses.size(); }

// The system resolver, IPv4 only. getaddrinfo, unlike gethostbyname, is safe on pool threads.
void DnsResolver::Impl::plainLookup() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* list = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0) return;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
        addresses.insert(dotted(&reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr));
    }
    ::freeaddrinfo(list);
}

void DnsResolver::Impl::validatingLookup() {
    const bool testing = qvCOR::isDefined(qvCOR::Setting::Testing);
    if (testing) QV_LOG_DEBUG(kLog, "creating unbound context");
    ub_ctx* context = unbound->createContext();
    if (context == nullptr) return;

    const std::string path = trustAnchorPath();
    ensureTrustAnchorFile(path, testing);

    if (testing) QV_LOG_DEBUG(kLog, "adding unbound anchor file");
    const int anchorError = path.empty() ? -1 : unbound->addTrustAnchorFile(context, path);
    if (anchorError != 0 && testing) {
        QV_LOG_DEBUG(kLog, "libunbound could not set auto-trust-anchor-file (file: "
                                  << path << ", err: " << anchorError
                                  << "). queries may not return secure results.");
    }

    if (testing) QV_LOG_DEBUG(kLog, "disabling unbound ipv6 support");
    if (unbound->setOption(context, "do-ip6:", "no") != 0 && testing) {
        QV_LOG_DEBUG(kLog, "could not set do-ipv6: no option. resolve may be very slow.");
    }

    if (testing) QV_LOG_DEBUG(kLog, "resolving domain " << hostName << " with unbound");
    ub_result* result = nullptr;
    const int rc = unbound->resolve(context, hostName, kTypeA, kClassIN, &result);

    // Bogus and NXDOMAIN need no test of their own: neither comes back both secure and with data.
    if (rc != 0 || result == nullptr || !result->havedata || !result->secure) {
        if (testing) QV_LOG_DEBUG(kLog, "unbound returned invalid results");
        if (rc != 0) QV_LOG_INFO(kLog, "DNSSEC resolver return error " << rc);
        if (result != nullptr) {
            if (!result->secure && testing) QV_LOG_DEBUG(kLog, "resolved domain " << hostName << " was not secure");
            unbound->freeResult(result);
        }
        if (testing) QV_LOG_DEBUG(kLog, "deleting unbound context");
        unbound->deleteContext(context);
        return;
    }

    acceptSecureAnswer(*result);
    if (testing) QV_LOG_DEBUG(kLog, "releasing unbound results");
    unbound->freeResult(result);
    if (testing) QV_LOG_DEBUG(kLog, "deleting unbound context");
    unbound->deleteContext(context);
}

// The data list ends with a null entry. An A record's data is exactly four bytes; anything
// else (a damaged answer) is skipped rather than read past its end.
void DnsResolver::Impl::acceptSecureAnswer(const ub_result& result) {
    if (result.data == nullptr) return;
    for (int i = 0; result.data[i] != nullptr; ++i) {
        if (result.len == nullptr || result.len[i] != 4) {
            QV_LOG_WARN(kLog, "Skipping DNSSEC answer entry of " << (result.len ? result.len[i] : -1)
                                                                     << " bytes for " << hostName);
            continue;
        }
        addresses.insert(dotted(result.data[i]));
    }
}

}  // namespace qvNET
