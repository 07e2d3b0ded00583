#pragma once
// qvDISC::UnblockTask: makes sure the web API answers under the current API host, and
// otherwise finds an address under which it answers and makes that address the current host
// (qvAPI::setCurrentHost). Run on the pool by the reachability monitor after every passed
// connectivity probe.
//
// Search, in order (findAPIHost):
//   1. the current host (normally the API name), unless the name's DNS answers look forged:
//      the DNSSEC-validated and the system answers share no address, or either is empty;
//   -- unblockingStarted --
//   2. the addresses cached by the last discovery ("ips.txt"; the list is emptied and loaded
//      again from the file, so a run never probes the same address twice);
//   3. three of the four fallback addresses, shuffled with srand(time in seconds).
//   -- unblockingFinished (on every way out once started, exceptions included) --
// With "QV_STAGING" defined nothing is probed and neither signal is raised.
//
// A probe is "GET https://<API name>/version" sent to the candidate through libcurl's resolve
// entry (qvAPI::Endpoint), so TLS is always verified against the API name with the "root" CA
// set. A completed transfer counts as reachable whatever its HTTP status. A cancelled task
// ends the search as a success without touching the current host.
//
// Logger "discovery", only when "QV_TESTING" is defined.
//
// Threads: run on a pool thread; the signals are raised there. The current host and the
// cached list are qvAPI's process-wide values (guarded there).
#include <boost/signals2/signal.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "qvCORAsyncTask.h"

namespace qvDISC {

class UnblockTask : public qvCOR::AsyncTask {
public:
    using Signal = boost::signals2::signal<void()>;
    // The IPv4 addresses of a name, DNSSEC-validated or from the system resolver.
    using Resolver = std::function<std::set<std::string>(const std::string& name, bool useDNSSEC)>;

    Signal unblockingStarted;
    Signal unblockingFinished;

    UnblockTask();
    // The same with other DNS answers (tests).
    explicit UnblockTask(Resolver resolver);

    void run() override;

    void findAPIHost();
    bool isDNSPoisoned();
    // Probes the candidates in order; true when one answered (it is then the current host) or
    // the task was cancelled.
    bool findAPIProxyFromList(const std::vector<std::string>& candidates);

    // The first three of the addresses after the seeded shuffle.
    static std::vector<std::string> drawFallbacks(std::vector<std::string> addresses, unsigned seed);

private:
    Resolver resolver_;
    std::string certificateSet_;
    std::string apiHost_;
};

}  // namespace qvDISC
