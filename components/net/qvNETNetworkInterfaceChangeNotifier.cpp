/*
 * Watches one interface's IPv4 address row on a thread of its own. The constructor subscribes to
 * the system's change watch, reads the starting row and hands the watch to the watcher thread,
 * which waits on it and on the stop event; each change wake re-reads the address table and raises
 * the signal when the row differs or is gone. A broken watch is rebuilt after the system's retry
 * pause.
 */
#include "qvNETNetworkInterfaceChangeNotifier.h"

#include <chrono>
#include <exception>
#include <thread>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"

namespace qvNET {

// The last address row is written by the constructor before the watcher starts and by the
// watcher afterwards; nothing else reads it.
struct NetworkInterfaceChangeNotifier::Impl {
    Signal interfaceChanged;
    std::string interfaceName;
    // False until a row has been read; the comparison needs it.
    bool haveLastRow = false;
    AddressRow lastRow;
    // Set by the destructor; every wait of the watcher returns on it.
    StopEvent stop;
    // Stays empty when the constructor gives up, which the destructor checks.
    std::unique_ptr<std::thread> watcher;
    std::shared_ptr<NetworkSystem> system;

    bool findInterfaceInfo(uint32_t index, AddressRow& row);
    void watch(std::unique_ptr<ChangeWatch> changes);
    void determineInterfaceChange();
};

NetworkInterfaceChangeNotifier::NetworkInterfaceChangeNotifier(const Interface& interface)
    : NetworkInterfaceChangeNotifier(interface, NetworkSystem::system()) {}

NetworkInterfaceChangeNotifier::NetworkInterfaceChangeNotifier(const Interface& interface,
                                                               std::shared_ptr<NetworkSystem> system)
    : impl_(std::make_shared<Impl>()) {
    impl_->interfaceName = interface.name();
    impl_->system = std::move(system);
    const uint32_t index = extractInterfaceIndex(impl_->interfaceName);
    if (index == 0) return;

    // Subscribe before reading the row, so that no change falls between the two.
    int error = 0;
    std::unique_ptr<ChangeWatch> changes = impl_->system->watchChanges(error);
    // On failure the watch is destroyed as the constructor returns, and no thread starts.
    if (!impl_->findInterfaceInfo(index, impl_->lastRow)) {
        QV_LOG_WARN(kLog, "Could not find interface with index " << index);
        return;
    }
    impl_->haveLastRow = true;
    // The thread holds its own reference to Impl, so a detached watcher keeps its state alive
    // after the notifier is gone; the watch's ownership passes to the thread.
    std::shared_ptr<Impl> impl = impl_;
    ChangeWatch* raw = changes.release();
    impl_->watcher = std::make_unique<std::thread>([impl, raw] { impl->watch(std::unique_ptr<ChangeWatch>(raw)); });
}

NetworkInterfaceChangeNotifier::~NetworkInterfaceChangeNotifier() {
    impl_->stop.set();
    if (!impl_->watcher) return;
    // Joining from the watcher's own thread would deadlock, so a slot destroying the notifier
    // detaches instead.
    if (impl_->watcher->get_id() == std::this_thread::get_id()) impl_->watcher->detach();
    else impl_->watcher->join();
}

NetworkInterfaceChangeNotifier::Signal& NetworkInterfaceChangeNotifier::interfaceChanged() {
    return impl_->interfaceChanged;
}

bool NetworkInterfaceChangeNotifier::Impl::findInterfaceInfo(uint32_t index, AddressRow& row) {
    std::vector<AddressRow> table;
    int error = 0;
    if (!system->addressTable(table, error)) {
        QV_LOG_WARN(kLog, "Error retrieving IP Address Table: " << error);
        return false;
    }
    return findAddressRow(table, index, row);
}

// A watch that cannot be made, or breaks, is made anew after the system's retry pause.
void NetworkInterfaceChangeNotifier::Impl::watch(std::unique_ptr<ChangeWatch> changes) {
    qvCOR::logAndContinue(kLog, "Interface watcher ended by an error", [&] {
        for (;;) {
            if (!changes) {
                int error = 0;
                changes = system->watchChanges(error);
                if (!changes) {
                    QV_LOG_WARN(kLog, "Could not watch address changes (error " << error << "); retrying");
                    // A wait that returns true means stop was set during the pause, which ends the
                    // watcher.
                    if (stop.waitFor(system->retryPause())) return;
                    continue;
                }
            }
            switch (changes->wait(stop, nullptr)) {
                case ChangeWatch::Wake::Stop: return;
                case ChangeWatch::Wake::Change: determineInterfaceChange(); break;
                case ChangeWatch::Wake::Failed:
                    QV_LOG_WARN(kLog, "Address change watch failed (error " << changes->error() << "); retrying");
                    changes.reset();
                    if (stop.waitFor(system->retryPause())) return;
                    break;
            }
        }
    });
}

// A missing interface raises the signal on every wake and keeps the last row, so each
// further change while it is gone is reported again.
void NetworkInterfaceChangeNotifier::Impl::determineInterfaceChange() {
    const uint32_t index = extractInterfaceIndex(interfaceName);
    if (index == 0) return;
    AddressRow row;
    if (!findInterfaceInfo(index, row)) {
        QV_LOG_INFO(kLog, "Interface with index " << index << " not found.");
        // Raised on the watcher thread, so slots run there.
        interfaceChanged();
        return;
    }
    // An unchanged row, typically after another interface's change, raises nothing.
    if (haveLastRow && sameAddressRow(row, lastRow)) return;
    lastRow = row;
    haveLastRow = true;
    interfaceChanged();
}

}  // namespace qvNET
