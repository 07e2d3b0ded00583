/*
 * Watches for network changes on a thread of its own and, after each check, raises one of two
 * signals. poll repeats networkChangeEventLoop until a round returns false or throws. Each round
 * opens a change watch, checks connectivity, then waits for the stop event, a failure or a change.
 * A check refreshes the adapter cache, lists the system's networks and counts those that
 * parseQuerySetForConnectivity accepts.
 */
#include "qvNETInternetConnectionNotifier.h"

#include <chrono>
#include <exception>
#include <thread>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"

namespace qvNET {

// The implementation outlives the notifier while the watcher thread runs (the thread holds a
// shared pointer). The adapter cache is touched by the watcher thread only.
struct InternetConnectionNotifier::Impl {
    Signal networkAvailable;
    Signal networkUnavailable;
    AdapterCache adapterCache;
    StopEvent stop;
    std::unique_ptr<std::thread> watcher;
    std::shared_ptr<NetworkSystem> system;

    void poll();
    bool networkChangeEventLoop();
    void checkConnectivityStatus();
    int numberOfAvailableNetworks();
    void populateAdapterCache();
};

InternetConnectionNotifier::InternetConnectionNotifier() : InternetConnectionNotifier(NetworkSystem::system()) {}

InternetConnectionNotifier::InternetConnectionNotifier(std::shared_ptr<NetworkSystem> system)
    : impl_(std::make_shared<Impl>()) {
    impl_->system = std::move(system);
}

InternetConnectionNotifier::~InternetConnectionNotifier() {
    // The stop event is set before the join, so a watcher blocked in a change wait or a retry
    // pause wakes up and its round ends.
    impl_->stop.set();
    if (!impl_->watcher) return;
    // A std::thread cannot join itself, so a release on the watcher thread detaches it instead;
    // its captured shared pointer keeps Impl alive until it ends.
    if (impl_->watcher->get_id() == std::this_thread::get_id()) impl_->watcher->detach();
    else impl_->watcher->join();
}

InternetConnectionNotifier::Signal& InternetConnectionNotifier::networkAvailable() { return impl_->networkAvailable; }

InternetConnectionNotifier::Signal& InternetConnectionNotifier::networkUnavailable() {
    return impl_->networkUnavailable;
}

void InternetConnectionNotifier::start() {
    if (impl_->watcher) return;
    std::shared_ptr<Impl> impl = impl_;
    impl_->watcher = std::make_unique<std::thread>([impl] { impl->poll(); });
}

void InternetConnectionNotifier::Impl::poll() {
    QV_LOG_DEBUG(kLog, "Starting Network Change Event Loop");
    // An exception ends the watch with a log line instead of leaving the thread, which would
    // terminate the program.
    qvCOR::logAndContinue(kLog, "Network Change Event Loop ended by an error", [this] {
        while (networkChangeEventLoop()) {
        }
    });
    QV_LOG_DEBUG(kLog, "Finished Network Change Event Loop");
}

// True to be run again, false to end the watch. Every way back to a new round after a
// failure first waits the system's retry pause on the stop event.
bool InternetConnectionNotifier::Impl::networkChangeEventLoop() {
    int error = 0;
    std::unique_ptr<ChangeWatch> watch = system->watchChanges(error);
    if (!watch) {
        QV_LOG_DEBUG(kLog, "WSALookUpServiceBegin in network change event loop failed with result " << error);
        // When isRS5OrLater() is false, a failed watch waits the retry pause, and the round goes
        // on unless waitFor reports the stop event.
        if (!system->isRS5OrLater()) return !stop.waitFor(system->retryPause());
        QV_LOG_DEBUG(kLog, "We are on RS5 and ran into error with NOT ENOUGH MEMORY to getting handle, operate in "
                              "have internet mode");
        // Otherwise the network is reported available once and the watch ends for good, so no
        // later change is reported.
        networkAvailable();
        return false;
    }

    // The first pass always checks, so a state is reported as soon as the watch is open.
    bool check = true;
    for (;;) {
        if (check) {
            QV_LOG_DEBUG(kLog, "Start Checking Connectivity Status");
            checkConnectivityStatus();
            QV_LOG_DEBUG(kLog, "Finished Checking Connectivity Status");
        } else {
            QV_LOG_DEBUG(kLog, "Skipped Checking Connectivity Status");
        }
        std::vector<NetworkResult> changes;
        switch (watch->wait(stop, &changes)) {
            case ChangeWatch::Wake::Stop: return false;
            case ChangeWatch::Wake::Failed:
                QV_LOG_WARN(kLog, "WSANSPIoctl had error " << watch->error()
                                                              << " while monitoring Internet connection.");
                return !stop.waitFor(system->retryPause());
            // Changes that acceptedChangeFlags rejects skip the next check; either way the same
            // watch is waited on again.
            case ChangeWatch::Wake::Change: check = acceptedChangeFlags(system->windowsVersion(), changes) != 0; break;
        }
    }
}

void InternetConnectionNotifier::Impl::checkConnectivityStatus() {
    const int available = numberOfAvailableNetworks();
    QV_LOG_DEBUG(kLog, "Available networks = " << available);
    // Every check raises exactly one signal, so slots may get the same one several times in a row.
    if (available >= 1) networkAvailable();
    else networkUnavailable();
}

int InternetConnectionNotifier::Impl::numberOfAvailableNetworks() {
    populateAdapterCache();
    std::vector<NetworkResult> results;
    int error = 0;
    // A failed listing counts as zero networks, which raises networkUnavailable.
    if (!system->networks(results, error)) {
        QV_LOG_DEBUG(kLog, "WSALookupServiceBegin Call Failed, exit code is " << error);
        return 0;
    }
    const bool windowsXP = system->isWindowsXP();
    int count = 0;
    for (const NetworkResult& result : results) {
        QV_LOG_DEBUG(kLog, "WSALookupServiceNext Finished with result 0");
        if (parseQuerySetForConnectivity(result, adapterCache, windowsXP)) {
            QV_LOG_DEBUG(kLog, "Network Connection added from parseQuerySetForConnectivity");
            ++count;
        } else {
            QV_LOG_DEBUG(kLog, "Did not add Network Connection from parseQuerySetForConnectivity");
        }
    }
    QV_LOG_DEBUG(kLog, "WSALookupServiceNext Finished with result -1");  // the end of the list
    return count;
}

// A failed adapter listing keeps the previous cache.
void InternetConnectionNotifier::Impl::populateAdapterCache() {
    std::vector<AdapterInfo> adapters;
    if (!system->adapters(adapters)) return;
    qvNET::populateAdapterCache(adapterCache, adapters);
}

}  // namespace qvNET
