#pragma once
// The client's VPN connection controller in the connect benchmark: start -> connected through
// qvUI::VPNConnectionController, which discovers the rig's servers (the HTTPS stand-in answers
// discovery with the rig's UDP endpoint first, then TCP) and hands them to the service. The
// figure takes in discovery, the start command, the service and OpenVPN, and the connected
// event's way back to the controller's signal, against the same bare OpenVPN floor.
//
// The device whose SHA-1 digest is the rig's user name (kControllerRigUser) is the one the
// controller signs in with. Main thread only; a Qt core application is made at the first use.
#include <chrono>
#include <string>

namespace qvTEST {
class OpenVPNRig;
}
namespace qvVPN {
class ServiceInterface;
}

namespace qvDMNBench {

// The user name the rig must accept: the digest of the controller's device id.
std::string controllerRigUser();

// One connection through a new controller on the client's service interface: the time from
// start to its connected signal; then stop, and wait for its disconnected signal. A negative
// duration (error set) when it failed.
std::chrono::steady_clock::duration connectThroughController(qvVPN::ServiceInterface& vpn,
                                                             const qvTEST::OpenVPNRig& rig, std::string& error);

}  // namespace qvDMNBench
