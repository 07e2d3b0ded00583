#pragma once
// qvNET::DnsResolver: one host name turned into the set of its IPv4 addresses (dotted text),
// either through the system resolver (getaddrinfo) or through a DNSSEC-validating lookup
// with libunbound, which counts only when libunbound calls the answer secure. The API-host
// unblocking compares the two answers to spot forged DNS.
//
// Calling order: construct, resolve(), read addresses(); a second resolve() adds to the same
// set. A failed lookup adds nothing and raises nothing: callers judge by addressCount().
//
// Threads: resolve() blocks the calling thread (a pool thread in the client) for the whole
// lookup. One object is used by one thread at a time; lookups on different objects may run
// at once: each validating lookup makes and deletes its own libunbound context. They share
// the trust-anchor file (see qvNETDnsTrustAnchor.h), which libunbound updates.
//
// Logger "net". The validating lookup's step-by-step DEBUG lines are written only when
// "QV_TESTING" is defined; "DNSSEC resolver return error <rc>" (INFO) always is.
#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "qvNETUnbound.h"

namespace qvNET {

class DnsResolver {
public:
    DnsResolver(const std::string& hostName, bool useDNSSEC);
    // The same with another libunbound (tests play its answers).
    DnsResolver(const std::string& hostName, bool useDNSSEC, std::shared_ptr<Unbound> unbound);

    void resolve();
    const std::set<std::string>& addresses() const;
    std::size_t addressCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
