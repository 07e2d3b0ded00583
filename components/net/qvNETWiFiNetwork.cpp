/*
 * Keeps a WiFiNetwork's security kind and SSID in one immutable Impl behind a shared pointer, so
 * copies share the record. Also maps authentication algorithm numbers to security kinds.
 */
#include "qvNETWiFiNetwork.h"

namespace qvNET {

struct WiFiNetwork::Impl {
    int security;
    std::string ssid;
};

WiFiNetwork::WiFiNetwork(int security, const std::string& ssid)
    : impl_(std::make_shared<const Impl>(Impl{security, ssid})) {}

int WiFiNetwork::security() const { return impl_->security; }

const std::string& WiFiNetwork::ssid() const { return impl_->ssid; }

int securityKindFor(int authAlgorithm) {
    switch (authAlgorithm) {
        case AuthAlgorithm::kOpen: return WiFiNetwork::Open;
        case AuthAlgorithm::kSharedKey: return WiFiNetwork::SharedKey;
        case AuthAlgorithm::kWPA: return WiFiNetwork::WPAEnterprise;
        case AuthAlgorithm::kWPAPSK: return WiFiNetwork::WPAPersonal;
        case AuthAlgorithm::kRSNA: return WiFiNetwork::WPA2Enterprise;
        case AuthAlgorithm::kRSNAPSK: return WiFiNetwork::WPA2Personal;
        // Every other number gives Unknown, including kWPANone, the WPA3 and OWE values, and
        // kOther.
        default: return WiFiNetwork::Unknown;
    }
}

}  // namespace qvNET
