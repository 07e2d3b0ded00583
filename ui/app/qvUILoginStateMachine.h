#pragma once
// qvUI::LoginStateMachine: the account and the network as the sign-in flow needs them. A plain
// holder of a QStateMachine and its eight sibling states; every way in and out of a state is
// one row of transitions(), every reaction one row of reactions(). The application object
// wires both (its initLoginStateMachine, initReachability and initLoginStateHandlers), sets
// Initial as the initial state and starts the machine.
//
//   Initial                   no network verdict yet -> LoggedOut, Offline, LoginHotspot or
//                             LoginWaitingForProxyAuth on the first verdict
//   LoggedOut                 nobody signed in -> SigningIn when the account list changes; a
//                             negative verdict -> Offline, LoginHotspot, LoginWaitingForProxyAuth
//   SigningIn                 a sign-in, account creation or welcome flow runs -> LoggedIn on
//                             success, LoggedOut when aborted, a network obstacle on a verdict
//   LoggedIn                  signed in (network changes are the connection machine's) ->
//                             SigningOut on a sign-out or an expired session
//   SigningOut                the account is being cleared -> LoggedOut when the list changed
//   Offline, LoginHotspot, LoginWaitingForProxyAuth
//                             no usable network -> one another, LoggedOut when it is back
//
// Reaction order: as for qvUI::ConnectionStateMachine, the application's slots on a signal run
// before the machine takes the transition on the same signal (the machine attaches to a sender
// only on entering a state with a transition on it, after the wiring), also when the signal
// comes from another thread. So an aborted() while SigningIn, also wired to the Qt
// application's quit(), still moves the machine to LoggedOut, with its reactions, before the
// event loop ends.
//
// Owned by value by the application object; GUI thread only. Copies share the machine.
#include <memory>
#include <vector>

#include "qvUILoginStatus.h"
#include "qvUIStateTable.h"

class QState;
class QStateMachine;

namespace qvUI {

class LoginStateMachine : public LoginStatus {
public:
    enum State {
        Initial,
        LoggedOut,
        SigningIn,
        LoggedIn,
        SigningOut,
        Offline,
        LoginHotspot,
        LoginWaitingForProxyAuth,
        kStateCount
    };
    // The application object, the reachability monitor, the sign-in controller, the account
    // creation controller, the welcome controller, the tray menu controller.
    enum Sender {
        ApplicationSender,
        ReachabilitySender,
        LoginControllerSender,
        RegisterControllerSender,
        WelcomeControllerSender,
        TrayMenuSender
    };
    // The application object, the tray icon controller, the tray menu controller.
    enum Receiver { ApplicationReceiver, TrayReceiver, TrayMenuReceiver };

    static const std::vector<StateTransitionRow>& transitions();
    static const std::vector<StateReactionRow>& reactions();

    LoginStateMachine();

    QStateMachine* machine() const;
    QState* state(State which) const;
    QState* initialState() const;
    QState* loggedOutState() const;
    QState* signingInState() const;
    QState* loggedInState() const;
    QState* signingOutState() const;
    QState* offlineState() const;
    QState* loginHotspotState() const;
    QState* loginWaitingForProxyAuthState() const;

    bool isInitial() const;
    bool isLoggedOut() const override;
    bool isSigningIn() const;
    bool isLoggedIn() const;
    bool isSigningOut() const;
    bool isLoginHotspot() const;
    bool isLoginWaitingForProxyAuth() const;
    // False in Offline, LoginHotspot, LoginWaitingForProxyAuth and Initial; true otherwise,
    // also before the machine has started.
    bool connectionAvailable() const;

    int addTransitions(bool reachabilityRows, const StateRoleLookup& senders, QObject* application) const;
    int connectReactions(const StateRoleLookup& receivers) const;

    struct Impl;

private:
    bool isIn(State which) const;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
