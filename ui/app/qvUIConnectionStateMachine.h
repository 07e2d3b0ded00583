#pragma once
// qvUI::ConnectionStateMachine: what the VPN is doing as the user sees it. A plain holder of a
// QStateMachine and its nine sibling states; it has no behaviour of its own. Every way in and
// out of a state is one row of transitions() below, every reaction to entering or leaving one
// a row of reactions(); the application object wires both from these tables (its
// initConnectionStateMachine, initReachability and initConnectionStateHandlers), sets
// Disconnected as the initial state and starts the machine.
//
//   Disconnected         no tunnel; vpnStarting -> Connecting; a network verdict -> NoInternet,
//                        Hotspot or WaitingForProxyAuth
//   Connecting           discovery and start under way -> Connected, Cancelling, NoInternet,
//                        Hotspot, WaitingForProxyAuth or Disconnected (a failure)
//   Reconnecting         the service reconnects a tunnel that was up -> Connected, Disconnecting,
//                        NoInternet, Hotspot, WaitingForProxyAuth or Disconnected
//   Connected            tunnel up -> Disconnecting, Reconnecting or NoInternet (a hotspot or
//                        proxy verdict changes nothing here)
//   Disconnecting        stop sent -> Disconnected
//   Cancelling           an attempt is being cancelled -> Disconnected
//   NoInternet, Hotspot, WaitingForProxyAuth
//                        why no connection is possible -> one another, Disconnected when the
//                        network is back, Connecting on vpnStarting
//
// A lost link to the service (serviceLost) takes each of the five states with a tunnel, or one
// on its way or going, to Disconnected: without the service there is none.
//
// Reaction order. A QStateMachine connects itself to a sender's signal only when it enters a
// state that has a transition on that signal, which is always after the application's wiring.
// So within one emission every slot the application connected to the same signal runs first
// and sees the machine in its state before the transition; the machine then moves (its
// exited() reactions, the row's triggered() slot, the entered() reactions). A signal emitted
// on another thread reaches the slots and the machine queued on the GUI thread, in the same
// order. The application's handlers rely on this (a test pins it).
//
// Owned by value by the application object; GUI thread only. Copies share the machine, which
// goes with the last copy (the machine owns and deletes its states).
#include <memory>
#include <vector>

#include "qvUIStateTable.h"

class QState;
class QStateMachine;

namespace qvUI {

class ConnectionStateMachine {
public:
    // In the order they are added to the machine.
    enum State {
        Disconnected,
        Connecting,
        Reconnecting,
        Connected,
        Disconnecting,
        Cancelling,
        NoInternet,
        Hotspot,
        WaitingForProxyAuth,
        kStateCount
    };
    // Who sends the signals of transitions(): the application object, the VPN connection
    // controller, the reachability monitor.
    enum Sender { ApplicationSender, VPNControllerSender, ReachabilitySender };
    // Who receives the reactions(): the application object, the tray icon controller, the status
    // window's connection-status controller, the tray menu controller, the region controller.
    enum Receiver { ApplicationReceiver, TrayReceiver, StatusReceiver, TrayMenuReceiver, RegionReceiver };

    static const std::vector<StateTransitionRow>& transitions();
    static const std::vector<StateReactionRow>& reactions();

    ConnectionStateMachine();

    QStateMachine* machine() const;
    QState* state(State which) const;
    QState* disconnectedState() const;
    QState* connectingState() const;
    QState* reconnectingState() const;
    QState* connectedState() const;
    QState* disconnectingState() const;
    QState* cancellingState() const;
    QState* noInternetState() const;
    QState* hotspotState() const;
    QState* waitingForProxyAuthState() const;

    // True when the machine's configuration holds that state (false before it has started).
    bool isDisconnected() const;
    bool isConnecting() const;
    bool isReconnecting() const;
    bool isConnected() const;
    bool isDisconnecting() const;
    bool isCancelling() const;
    bool isNoInternet() const;
    bool isHotspot() const;
    bool isWaitingForProxyAuth() const;
    // The VPN is down and nothing is on its way: disconnected, or waiting for the network (no
    // Internet, a hotspot, a proxy asking for a sign-in). A start may be made.
    bool isDown() const;
    // A stop or a cancel was asked and its end is awaited (Disconnecting, Cancelling): a tunnel
    // reported up now is one on its way down.
    bool isGoingDown() const;

    // Wiring from the tables (see qvUIStateTable.h): the transitions of the reachability rows or
    // of the others, and the entry and exit reactions.
    int addTransitions(bool reachabilityRows, const StateRoleLookup& senders, QObject* application) const;
    int connectReactions(const StateRoleLookup& receivers) const;

    struct Impl;

private:
    bool isIn(State which) const;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
