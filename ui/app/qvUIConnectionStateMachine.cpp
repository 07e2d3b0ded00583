/*
 * Defines the connection machine's two static tables and thin accessors over a QStateMachine
 * shared by copies. Each transition row names a source state, a sender role, a signal, a target
 * state, an optional slot run when the transition fires, and a flag choosing the wiring pass that
 * adds it. Each reaction row ties a state's entry or exit to one receiver role's slot.
 * addTransitions and connectReactions hand these tables, with the caller's role-to-object lookup,
 * to the helpers from qvUIStateTable.h, and the isX queries read the running machine's
 * configuration.
 */
#include "qvUIConnectionStateMachine.h"

#include <QObject>
#include <QState>
#include <QStateMachine>

namespace qvUI {

namespace {
using C = ConnectionStateMachine;
// Last field of each transition row. Going by the header, addTransitions(true, ...) wires the R
// rows and addTransitions(false, ...) the M ones.
constexpr bool R = true;   // wired by initReachability
constexpr bool M = false;  // wired by initConnectionStateMachine
}  // namespace

// The function-local static is built once, on the first call, with initialisation that is
// thread-safe since C++11. It is returned by reference, so every ConnectionStateMachine reads the
// same rows. SIGNAL and SLOT turn each name into a string that Qt matches only when the connection
// is made, so a misspelt or renamed signal is not caught at compile time, only when the rows are
// wired.
const std::vector<StateTransitionRow>& ConnectionStateMachine::transitions() {
    // reachabilityConnectionUnavailable comes from the application, not the monitor, yet its rows
    // are R rows. Leaving Connecting, Connected or Reconnecting on it also runs cancelVPN,
    // connectionDropped or stopVPN respectively. Among the rows for hotspot and proxy verdicts,
    // only those leaving Disconnected carry an error slot; the other source states move without
    // one.
    static const std::vector<StateTransitionRow> rows = {
        // from                 sender                  signal                                 to                   on this transition
        {C::Disconnected, C::ApplicationSender, SIGNAL(vpnStarting()), C::Connecting, nullptr, M},
        {C::NoInternet, C::ApplicationSender, SIGNAL(vpnStarting()), C::Connecting, nullptr, M},
        {C::Hotspot, C::ApplicationSender, SIGNAL(vpnStarting()), C::Connecting, nullptr, M},
        {C::WaitingForProxyAuth, C::ApplicationSender, SIGNAL(vpnStarting()), C::Connecting, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(connected()), C::Connected, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(noInternetConnectionDetected()), C::NoInternet, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(noVPNServersFound()), C::Disconnected, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(tunnelDriverLoadError()), C::Disconnected, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(vpnAuthFailed()), C::Disconnected, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(vpnFatalError()), C::Disconnected, nullptr, M},
        {C::Connecting, C::VPNControllerSender, SIGNAL(disconnected()), C::Disconnected, SLOT(showNoConnectableServersError()), M},
        {C::Connecting, C::ApplicationSender, SIGNAL(vpnCancelling()), C::Cancelling, nullptr, M},
        {C::Connecting, C::ApplicationSender, SIGNAL(reachabilityConnectionUnavailable()), C::NoInternet, SLOT(cancelVPN()), R},
        {C::Connecting, C::ReachabilitySender, SIGNAL(connectionHotspotDetected()), C::Hotspot, nullptr, R},
        {C::Connecting, C::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), C::WaitingForProxyAuth, nullptr, R},
        {C::Cancelling, C::VPNControllerSender, SIGNAL(noInternetReconnecting()), C::Disconnected, nullptr, M},
        {C::Cancelling, C::VPNControllerSender, SIGNAL(noVPNServersFound()), C::Disconnected, nullptr, M},
        {C::Cancelling, C::VPNControllerSender, SIGNAL(vpnAuthFailed()), C::Disconnected, nullptr, M},
        {C::Cancelling, C::VPNControllerSender, SIGNAL(vpnFatalError()), C::Disconnected, nullptr, M},
        {C::Cancelling, C::VPNControllerSender, SIGNAL(disconnected()), C::Disconnected, nullptr, M},
        {C::Connected, C::ApplicationSender, SIGNAL(vpnStopping()), C::Disconnecting, nullptr, M},
        {C::Connected, C::VPNControllerSender, SIGNAL(reconnecting()), C::Reconnecting, nullptr, M},
        {C::Connected, C::VPNControllerSender, SIGNAL(restarting()), C::Reconnecting, SLOT(onVPNRestarting()), M},
        {C::Connected, C::ApplicationSender, SIGNAL(reachabilityConnectionUnavailable()), C::NoInternet, SLOT(connectionDropped()), R},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(connected()), C::Connected, nullptr, M},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(disconnected()), C::Disconnected, nullptr, M},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(noVPNServersFound()), C::Disconnected, nullptr, M},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(tunnelDriverLoadError()), C::Disconnected, nullptr, M},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(vpnAuthFailed()), C::Disconnected, nullptr, M},
        {C::Reconnecting, C::VPNControllerSender, SIGNAL(vpnFatalError()), C::Disconnected, nullptr, M},
        {C::Reconnecting, C::ApplicationSender, SIGNAL(vpnStopping()), C::Disconnecting, nullptr, M},
        {C::Reconnecting, C::ApplicationSender, SIGNAL(reachabilityConnectionUnavailable()), C::NoInternet, SLOT(stopVPN()), R},
        {C::Reconnecting, C::ReachabilitySender, SIGNAL(connectionHotspotDetected()), C::Hotspot, nullptr, R},
        {C::Reconnecting, C::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), C::WaitingForProxyAuth, nullptr, R},
        {C::Disconnecting, C::VPNControllerSender, SIGNAL(disconnected()), C::Disconnected, nullptr, M},
        {C::Disconnected, C::ReachabilitySender, SIGNAL(connectionUnavailable()), C::NoInternet, nullptr, R},
        {C::Disconnected, C::ReachabilitySender, SIGNAL(connectionHotspotDetected()), C::Hotspot, SLOT(showHotspotError()), R},
        {C::Disconnected, C::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), C::WaitingForProxyAuth, SLOT(showHTTPProxyError()), R},
        {C::NoInternet, C::ReachabilitySender, SIGNAL(connectionAvailable()), C::Disconnected, nullptr, R},
        {C::NoInternet, C::ReachabilitySender, SIGNAL(connectionHotspotDetected()), C::Hotspot, nullptr, R},
        {C::NoInternet, C::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), C::WaitingForProxyAuth, nullptr, R},
        {C::Hotspot, C::ReachabilitySender, SIGNAL(connectionAvailable()), C::Disconnected, nullptr, R},
        {C::Hotspot, C::ReachabilitySender, SIGNAL(connectionUnavailable()), C::NoInternet, nullptr, R},
        {C::Hotspot, C::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), C::WaitingForProxyAuth, nullptr, R},
        {C::WaitingForProxyAuth, C::ReachabilitySender, SIGNAL(connectionAvailable()), C::Disconnected, nullptr, R},
        {C::WaitingForProxyAuth, C::ReachabilitySender, SIGNAL(connectionUnavailable()), C::NoInternet, nullptr, R},
        {C::WaitingForProxyAuth, C::ReachabilitySender, SIGNAL(connectionHotspotDetected()), C::Hotspot, nullptr, R},
        {C::Connecting, C::ApplicationSender, SIGNAL(serviceLost()), C::Disconnected, SLOT(onServiceLost()), M},
        {C::Reconnecting, C::ApplicationSender, SIGNAL(serviceLost()), C::Disconnected, SLOT(onServiceLost()), M},
        {C::Connected, C::ApplicationSender, SIGNAL(serviceLost()), C::Disconnected, SLOT(onServiceLost()), M},
        {C::Disconnecting, C::ApplicationSender, SIGNAL(serviceLost()), C::Disconnected, SLOT(onServiceLost()), M},
        {C::Cancelling, C::ApplicationSender, SIGNAL(serviceLost()), C::Disconnected, SLOT(onServiceLost()), M},
    };
    // The five serviceLost rows all come from the application and each runs onServiceLost. Apart
    // from its serviceLost row, Disconnecting's only exit is the controller's disconnected(), so
    // without that row a lost service would keep the machine there.
    return rows;
}

// Built once like transitions(). In marks an entered() reaction and Out an exited() one. Each of
// the nine states has exactly one Out row, and it goes to the application; the other receivers
// react on entry only.
const std::vector<StateReactionRow>& ConnectionStateMachine::reactions() {
    constexpr bool In = true, Out = false;
    // Reconnecting gives tray, status, tray menu and region the same slots as Connecting, so only
    // the application's slots tell the two apart. Cancelling has no tray, tray menu or region
    // rows, so entering it calls nothing on them. Hotspot and WaitingForProxyAuth send region the
    // same noInternet() as NoInternet and have no tray or status rows; NoInternet has no status
    // row either. Qt calls the slots of one signal in the order they were connected.
    static const std::vector<StateReactionRow> rows = {
        {C::Disconnected, In, C::ApplicationReceiver, SLOT(onDisconnectedEntered())},
        {C::Disconnected, In, C::TrayReceiver, SLOT(setDisconnected())},
        {C::Disconnected, In, C::StatusReceiver, SLOT(disconnected())},
        {C::Disconnected, In, C::TrayMenuReceiver, SLOT(disconnected())},
        {C::Disconnected, In, C::RegionReceiver, SLOT(disconnected())},
        {C::Disconnected, Out, C::ApplicationReceiver, SLOT(onDisconnectedExited())},
        {C::Connecting, In, C::ApplicationReceiver, SLOT(onConnectingEntered())},
        {C::Connecting, In, C::TrayReceiver, SLOT(setConnecting())},
        {C::Connecting, In, C::StatusReceiver, SLOT(connecting())},
        {C::Connecting, In, C::TrayMenuReceiver, SLOT(connecting())},
        {C::Connecting, In, C::RegionReceiver, SLOT(connecting())},
        {C::Connecting, Out, C::ApplicationReceiver, SLOT(onConnectingExited())},
        {C::Reconnecting, In, C::ApplicationReceiver, SLOT(onReconnectingEntered())},
        {C::Reconnecting, In, C::TrayReceiver, SLOT(setConnecting())},
        {C::Reconnecting, In, C::StatusReceiver, SLOT(connecting())},
        {C::Reconnecting, In, C::TrayMenuReceiver, SLOT(connecting())},
        {C::Reconnecting, In, C::RegionReceiver, SLOT(connecting())},
        {C::Reconnecting, Out, C::ApplicationReceiver, SLOT(onReconnectingExited())},
        {C::Connected, In, C::ApplicationReceiver, SLOT(onConnectedEntered())},
        {C::Connected, In, C::TrayReceiver, SLOT(setConnected())},
        {C::Connected, In, C::StatusReceiver, SLOT(connected())},
        {C::Connected, In, C::TrayMenuReceiver, SLOT(connected())},
        {C::Connected, In, C::RegionReceiver, SLOT(connected())},
        {C::Connected, Out, C::ApplicationReceiver, SLOT(onConnectedExited())},
        {C::Disconnecting, In, C::ApplicationReceiver, SLOT(onDisconnectingEntered())},
        {C::Disconnecting, In, C::TrayReceiver, SLOT(setDisconnecting())},
        {C::Disconnecting, In, C::StatusReceiver, SLOT(disconnecting())},
        {C::Disconnecting, In, C::TrayMenuReceiver, SLOT(disconnecting())},
        {C::Disconnecting, In, C::RegionReceiver, SLOT(disconnecting())},
        {C::Disconnecting, Out, C::ApplicationReceiver, SLOT(onDisconnectingExited())},
        {C::Cancelling, In, C::ApplicationReceiver, SLOT(onCancellingEntered())},
        {C::Cancelling, In, C::StatusReceiver, SLOT(cancelling())},
        {C::Cancelling, Out, C::ApplicationReceiver, SLOT(onCancellingExited())},
        {C::NoInternet, In, C::ApplicationReceiver, SLOT(onNoInternetEntered())},
        {C::NoInternet, In, C::TrayReceiver, SLOT(setNoInternet())},
        {C::NoInternet, In, C::TrayMenuReceiver, SLOT(noInternet())},
        {C::NoInternet, In, C::RegionReceiver, SLOT(noInternet())},
        {C::NoInternet, Out, C::ApplicationReceiver, SLOT(onNoInternetExited())},
        {C::Hotspot, In, C::ApplicationReceiver, SLOT(onHotspotEntered())},
        {C::Hotspot, In, C::TrayMenuReceiver, SLOT(hotspot())},
        {C::Hotspot, In, C::RegionReceiver, SLOT(noInternet())},
        {C::Hotspot, Out, C::ApplicationReceiver, SLOT(onHotspotExited())},
        {C::WaitingForProxyAuth, In, C::ApplicationReceiver, SLOT(onWaitingForProxyAuthEntered())},
        {C::WaitingForProxyAuth, In, C::TrayMenuReceiver, SLOT(waitingForProxyAuth())},
        {C::WaitingForProxyAuth, In, C::RegionReceiver, SLOT(noInternet())},
        {C::WaitingForProxyAuth, Out, C::ApplicationReceiver, SLOT(onWaitingForProxyAuthExited())},
    };
    return rows;
}

// Member order matters: machine is declared first, so it already exists when the states'
// initializer adds them to it. On destruction the vector of raw pointers is destroyed first and
// deletes nothing. The unique_ptr then deletes the machine, which deletes its states.
struct ConnectionStateMachine::Impl {
    std::unique_ptr<QStateMachine> machine{new QStateMachine()};
    std::vector<QState*> states = addSiblingStates(*machine, kStateCount);  // owned by the machine
};

// Each newly constructed object gets its own machine. Copies share impl_, so a transition seen
// through one copy is seen through every copy.
ConnectionStateMachine::ConnectionStateMachine() : impl_(std::make_shared<Impl>()) {}

QStateMachine* ConnectionStateMachine::machine() const { return impl_->machine.get(); }
// vector::at throws std::out_of_range for an index past the end, such as kStateCount, instead of
// reading beyond the vector.
QState* ConnectionStateMachine::state(State which) const { return impl_->states.at(which); }
QState* ConnectionStateMachine::disconnectedState() const { return state(Disconnected); }
QState* ConnectionStateMachine::connectingState() const { return state(Connecting); }
QState* ConnectionStateMachine::reconnectingState() const { return state(Reconnecting); }
QState* ConnectionStateMachine::connectedState() const { return state(Connected); }
QState* ConnectionStateMachine::disconnectingState() const { return state(Disconnecting); }
QState* ConnectionStateMachine::cancellingState() const { return state(Cancelling); }
QState* ConnectionStateMachine::noInternetState() const { return state(NoInternet); }
QState* ConnectionStateMachine::hotspotState() const { return state(Hotspot); }
QState* ConnectionStateMachine::waitingForProxyAuthState() const { return state(WaitingForProxyAuth); }

// configuration() is the set of states active at this moment. Looking the QState up through
// state() means an invalid index throws here too.
bool ConnectionStateMachine::isIn(State which) const {
    return impl_->machine->configuration().contains(state(which));
}
bool ConnectionStateMachine::isDisconnected() const { return isIn(Disconnected); }
bool ConnectionStateMachine::isConnecting() const { return isIn(Connecting); }
bool ConnectionStateMachine::isReconnecting() const { return isIn(Reconnecting); }
bool ConnectionStateMachine::isConnected() const { return isIn(Connected); }
bool ConnectionStateMachine::isDisconnecting() const { return isIn(Disconnecting); }
bool ConnectionStateMachine::isCancelling() const { return isIn(Cancelling); }
bool ConnectionStateMachine::isNoInternet() const { return isIn(NoInternet); }
bool ConnectionStateMachine::isHotspot() const { return isIn(Hotspot); }
bool ConnectionStateMachine::isWaitingForProxyAuth() const { return isIn(WaitingForProxyAuth); }
// These are exactly the four states that have a vpnStarting row in transitions(), so a start this
// allows always finds a transition to Connecting.
bool ConnectionStateMachine::isDown() const {
    return isDisconnected() || isNoInternet() || isHotspot() || isWaitingForProxyAuth();
}

// Both states leave only for Disconnected, on controller signals or serviceLost. While this is
// true, the next state can only be Disconnected.
bool ConnectionStateMachine::isGoingDown() const { return isDisconnecting() || isCancelling(); }

// Passes this object's states and the shared table to addStateTransitions. reachabilityRows
// selects the R or M rows, senders maps each Sender role to an object, and application is passed
// on unchanged.
int ConnectionStateMachine::addTransitions(bool reachabilityRows, const StateRoleLookup& senders,
                                           QObject* application) const {
    return addStateTransitions(impl_->states, transitions(), reachabilityRows, senders, application);
}

// Reactions carry no R/M flag, so the whole reactions() table is handed over in a single call with
// the receiver lookup.
int ConnectionStateMachine::connectReactions(const StateRoleLookup& receivers) const {
    return connectStateReactions(impl_->states, reactions(), receivers);
}

}  // namespace qvUI
