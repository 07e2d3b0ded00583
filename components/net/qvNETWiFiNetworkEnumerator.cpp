/*
 * Settles once, in the constructor, on the first listed wireless interface that is connected
 * through an access point, and answers later questions by asking the layer again. Impl holds the
 * layer, whether listing succeeded, the list and the position of the chosen interface, and
 * inside() is the validity test both methods share.
 */
#include "qvNETWiFiNetworkEnumerator.h"

#include <vector>

namespace qvNET {

struct WiFiNetworkEnumerator::Impl {
    std::shared_ptr<WirelessLayer> layer;
    bool listed = false;
    std::vector<WirelessInterface> interfaces;
    size_t position = 0;

    bool inside() const { return listed && position < interfaces.size(); }

    bool connectedInfrastructure(const WirelessInterface& wireless) const {
        if (!wireless.connected) return false;
        WirelessConnection connection;
        return layer->currentConnection(wireless, connection) && connection.infrastructure;
    }
};

WiFiNetworkEnumerator::WiFiNetworkEnumerator() : WiFiNetworkEnumerator(systemWirelessLayer()) {}

WiFiNetworkEnumerator::WiFiNetworkEnumerator(std::shared_ptr<WirelessLayer> layer) : impl_(std::make_shared<Impl>()) {
    impl_->layer = std::move(layer);
    // With no layer or a failed listing, listed stays false, so inside() is false and the
    // enumerator is never valid.
    impl_->listed = impl_->layer != nullptr && impl_->layer->interfaces(impl_->interfaces);
    while (impl_->inside() && !impl_->connectedInfrastructure(impl_->interfaces[impl_->position])) {
        ++impl_->position;
    }
}

bool WiFiNetworkEnumerator::isValid() const { return impl_->inside(); }

std::shared_ptr<WiFiNetwork> WiFiNetworkEnumerator::current() const {
    if (!impl_->inside()) return nullptr;
    WirelessConnection connection;
    // The connection is read anew here, so it may have ended or changed since construction; in
    // that case nothing is returned.
    if (!impl_->layer->currentConnection(impl_->interfaces[impl_->position], connection)) return nullptr;
    return std::make_shared<WiFiNetwork>(securityKindFor(connection.authAlgorithm), connection.ssid);
}

}  // namespace qvNET
