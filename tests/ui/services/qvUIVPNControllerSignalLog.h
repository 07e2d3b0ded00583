#pragma once
// Records every signal of a VPN connection controller, by name, in an event log, on the thread
// that emits it (direct connections: the log is thread-safe).
#include <string>
#include <utility>
#include <vector>

#include "qvTESTEventLog.h"
#include "qvUIVPNConnectionController.h"

namespace qvUITest {

inline void recordSignals(qvUI::VPNConnectionController& controller, qvTEST::EventLog& log) {
    using C = qvUI::VPNConnectionController;
    const std::vector<std::pair<std::string, void (C::*)()>> all = {
        {"connected", &C::connected},
        {"disconnected", &C::disconnected},
        {"reconnecting", &C::reconnecting},
        {"restarting", &C::restarting},
        {"noInternetConnectionDetected", &C::noInternetConnectionDetected},
        {"hotspotDetected", &C::hotspotDetected},
        {"httpProxyDetected", &C::httpProxyDetected},
        {"noVPNServersFound", &C::noVPNServersFound},
        {"noInternetReconnecting", &C::noInternetReconnecting},
        {"tunnelDriverLoadError", &C::tunnelDriverLoadError},
        {"vpnAuthFailed", &C::vpnAuthFailed},
        {"vpnFatalError", &C::vpnFatalError},
        {"updateStarted", &C::updateStarted},
        {"updateError", &C::updateError},
    };
    for (const auto& [name, signal] : all) QObject::connect(&controller, signal, log.slot(name));
}

}  // namespace qvUITest
