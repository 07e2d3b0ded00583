#pragma once
// qvNET::InternetConnectionNotifier: tells whether the machine has a network with Internet
// access, at start and after every network change the operating system reports.
// networkAvailable is raised when one or more such networks exist, networkUnavailable when
// none does. The tunnel's own adapter never counts.
//
// Ownership and threads: held by a shared pointer (the reachability monitor); connect the
// slots, then start() once (further calls do nothing). The watcher thread raises the signals;
// slots run on it and hand their work over themselves. Releasing the notifier sets the stop
// event and joins the watcher, so it must not be destroyed from one of its own slots (if it
// is, the watcher is let go instead of joined, and ends by itself).
//
// Logger "net", DEBUG unless said otherwise.
#include <boost/signals2/signal.hpp>

#include <memory>

#include "qvNETNetworkSystem.h"

namespace qvNET {

class InternetConnectionNotifier {
public:
    using Signal = boost::signals2::signal<void()>;

    InternetConnectionNotifier();
    // The same over another operating-system layer (tests hand in a fake).
    explicit InternetConnectionNotifier(std::shared_ptr<NetworkSystem> system);
    ~InternetConnectionNotifier();
    InternetConnectionNotifier(const InternetConnectionNotifier&) = delete;
    InternetConnectionNotifier& operator=(const InternetConnectionNotifier&) = delete;

    Signal& networkAvailable();
    Signal& networkUnavailable();

    void start();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvNET
