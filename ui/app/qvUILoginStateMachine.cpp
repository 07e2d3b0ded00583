/*
 * Gives the sign-in machine the same table-driven shape as the connection machine: transition rows
 * with a wiring flag, entry and exit reaction rows per receiver role, and accessors over a
 * QStateMachine shared by copies. It tracks whether the user is signed in and whether the network
 * lets sign-in happen at all. Initial is left only on a reachability verdict; after that, the R
 * rows move the machine among LoggedOut, Offline, LoginHotspot and LoginWaitingForProxyAuth.
 * connectionAvailable() reduces the current state to a yes or no.
 */
#include "qvUILoginStateMachine.h"

#include <QObject>
#include <QState>
#include <QStateMachine>

namespace qvUI {

namespace {
using L = LoginStateMachine;
// Last field of each row. Every R row has the reachability monitor as sender, and every M row one
// of the other senders.
constexpr bool R = true;   // wired by initReachability
constexpr bool M = false;  // wired by initLoginStateMachine
}  // namespace

// LoggedIn and SigningOut have no reachability rows, so a network change while signed in or
// signing out leaves this machine where it is. accountsChanged drives opposite moves depending on
// the source state: LoggedOut goes to SigningIn, and SigningOut goes to LoggedOut.
const std::vector<StateTransitionRow>& LoginStateMachine::transitions() {
    // SigningIn ends on successful() from the login or register controllers, or on aborted() from
    // login, welcome or register. It is the only state whose network-verdict rows run an error
    // slot.
    static const std::vector<StateTransitionRow> rows = {
        // from          sender                signal                                to           on this transition
        {L::Initial, L::ReachabilitySender, SIGNAL(connectionAvailable()), L::LoggedOut, nullptr, R},
        {L::Initial, L::ReachabilitySender, SIGNAL(connectionUnavailable()), L::Offline, nullptr, R},
        {L::Initial, L::ReachabilitySender, SIGNAL(connectionHotspotDetected()), L::LoginHotspot, nullptr, R},
        {L::Initial, L::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), L::LoginWaitingForProxyAuth, nullptr, R},
        {L::LoggedOut, L::ApplicationSender, SIGNAL(accountsChanged()), L::SigningIn, nullptr, M},
        {L::LoggedOut, L::ReachabilitySender, SIGNAL(connectionUnavailable()), L::Offline, nullptr, R},
        {L::LoggedOut, L::ReachabilitySender, SIGNAL(connectionHotspotDetected()), L::LoginHotspot, nullptr, R},
        {L::LoggedOut, L::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), L::LoginWaitingForProxyAuth, nullptr, R},
        {L::SigningIn, L::LoginControllerSender, SIGNAL(successful()), L::LoggedIn, nullptr, M},
        {L::SigningIn, L::RegisterControllerSender, SIGNAL(successful()), L::LoggedIn, nullptr, M},
        {L::SigningIn, L::LoginControllerSender, SIGNAL(aborted()), L::LoggedOut, nullptr, M},
        {L::SigningIn, L::WelcomeControllerSender, SIGNAL(aborted()), L::LoggedOut, nullptr, M},
        {L::SigningIn, L::RegisterControllerSender, SIGNAL(aborted()), L::LoggedOut, nullptr, M},
        {L::SigningIn, L::ReachabilitySender, SIGNAL(connectionUnavailable()), L::Offline, SLOT(showNoInternetDetectedError()), R},
        {L::SigningIn, L::ReachabilitySender, SIGNAL(connectionHotspotDetected()), L::LoginHotspot, SLOT(showHotspotError()), R},
        {L::SigningIn, L::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), L::LoginWaitingForProxyAuth, SLOT(showHTTPProxyError()), R},
        {L::LoggedIn, L::TrayMenuSender, SIGNAL(signOutClicked()), L::SigningOut, nullptr, M},
        {L::LoggedIn, L::ApplicationSender, SIGNAL(sessionInvalidated()), L::SigningOut, nullptr, M},
        {L::SigningOut, L::ApplicationSender, SIGNAL(accountsChanged()), L::LoggedOut, nullptr, M},
        {L::Offline, L::ReachabilitySender, SIGNAL(connectionAvailable()), L::LoggedOut, nullptr, R},
        {L::Offline, L::ReachabilitySender, SIGNAL(connectionHotspotDetected()), L::LoginHotspot, nullptr, R},
        {L::Offline, L::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), L::LoginWaitingForProxyAuth, nullptr, R},
        {L::LoginHotspot, L::ReachabilitySender, SIGNAL(connectionAvailable()), L::LoggedOut, nullptr, R},
        {L::LoginHotspot, L::ReachabilitySender, SIGNAL(connectionUnavailable()), L::Offline, nullptr, R},
        {L::LoginHotspot, L::ReachabilitySender, SIGNAL(connectionHTTPProxyDetected()), L::LoginWaitingForProxyAuth, nullptr, R},
        {L::LoginWaitingForProxyAuth, L::ReachabilitySender, SIGNAL(connectionAvailable()), L::LoggedOut, nullptr, R},
        {L::LoginWaitingForProxyAuth, L::ReachabilitySender, SIGNAL(connectionUnavailable()), L::Offline, nullptr, R},
        {L::LoginWaitingForProxyAuth, L::ReachabilitySender, SIGNAL(connectionHotspotDetected()), L::LoginHotspot, nullptr, R},
    };
    return rows;
}

// In marks an entered() reaction and Out an exited() one. Initial has no rows at all, and every
// other state has an Out row to the application.
const std::vector<StateReactionRow>& LoginStateMachine::reactions() {
    constexpr bool In = true, Out = false;
    // LoggedIn's entry shows the tray plus the tray menu's sign-out and connection-status items,
    // and its exit hides the two menu items again; the tray's show() has no matching exit row.
    // Some states give one receiver several entry slots, such as onLoggedOutEntered and
    // onLoggedOut.
    static const std::vector<StateReactionRow> rows = {
        {L::LoggedOut, In, L::ApplicationReceiver, SLOT(onLoggedOutEntered())},
        {L::LoggedOut, In, L::ApplicationReceiver, SLOT(onLoggedOut())},
        {L::LoggedOut, Out, L::ApplicationReceiver, SLOT(onLoggedOutExited())},
        {L::SigningIn, In, L::ApplicationReceiver, SLOT(onSigningInEntered())},
        {L::SigningIn, Out, L::ApplicationReceiver, SLOT(onSigningInExited())},
        {L::LoggedIn, In, L::ApplicationReceiver, SLOT(onLoggedInEntered())},
        {L::LoggedIn, In, L::ApplicationReceiver, SLOT(initVPNAfterLogin())},
        {L::LoggedIn, In, L::TrayReceiver, SLOT(show())},
        {L::LoggedIn, In, L::TrayMenuReceiver, SLOT(showSignOut())},
        {L::LoggedIn, In, L::TrayMenuReceiver, SLOT(showConnectionStatus())},
        {L::LoggedIn, In, L::ApplicationReceiver, SLOT(updateBandwidthUsageOnLogin())},
        {L::LoggedIn, Out, L::ApplicationReceiver, SLOT(onLoggedInExited())},
        {L::LoggedIn, Out, L::TrayMenuReceiver, SLOT(hideSignOut())},
        {L::LoggedIn, Out, L::TrayMenuReceiver, SLOT(hideConnectionStatus())},
        {L::SigningOut, In, L::ApplicationReceiver, SLOT(onSigningOutEntered())},
        {L::SigningOut, In, L::ApplicationReceiver, SLOT(clearAccount())},
        {L::SigningOut, Out, L::ApplicationReceiver, SLOT(onSigningOutExited())},
        {L::Offline, In, L::ApplicationReceiver, SLOT(onOfflineEntered())},
        {L::Offline, Out, L::ApplicationReceiver, SLOT(onOfflineExited())},
        {L::LoginHotspot, In, L::ApplicationReceiver, SLOT(onLoginHotspotEntered())},
        {L::LoginHotspot, Out, L::ApplicationReceiver, SLOT(onLoginHotspotExited())},
        {L::LoginWaitingForProxyAuth, In, L::ApplicationReceiver, SLOT(onLoginWaitingForProxyAuthEntered())},
        {L::LoginWaitingForProxyAuth, Out, L::ApplicationReceiver, SLOT(onLoginWaitingForProxyAuthExited())},
    };
    return rows;
}

// Same layout and teardown as the connection machine's Impl: the machine is declared first so the
// states can be added to it, and it deletes them when the last copy goes.
struct LoginStateMachine::Impl {
    std::unique_ptr<QStateMachine> machine{new QStateMachine()};
    std::vector<QState*> states = addSiblingStates(*machine, kStateCount);  // owned by the machine
};

LoginStateMachine::LoginStateMachine() : impl_(std::make_shared<Impl>()) {}

QStateMachine* LoginStateMachine::machine() const { return impl_->machine.get(); }
// at() throws std::out_of_range instead of reading past the vector.
QState* LoginStateMachine::state(State which) const { return impl_->states.at(which); }
QState* LoginStateMachine::initialState() const { return state(Initial); }
QState* LoginStateMachine::loggedOutState() const { return state(LoggedOut); }
QState* LoginStateMachine::signingInState() const { return state(SigningIn); }
QState* LoginStateMachine::loggedInState() const { return state(LoggedIn); }
QState* LoginStateMachine::signingOutState() const { return state(SigningOut); }
QState* LoginStateMachine::offlineState() const { return state(Offline); }
QState* LoginStateMachine::loginHotspotState() const { return state(LoginHotspot); }
QState* LoginStateMachine::loginWaitingForProxyAuthState() const { return state(LoginWaitingForProxyAuth); }

bool LoginStateMachine::isIn(State which) const { return impl_->machine->configuration().contains(state(which)); }
bool LoginStateMachine::isInitial() const { return isIn(Initial); }
bool LoginStateMachine::isLoggedOut() const { return isIn(LoggedOut); }
bool LoginStateMachine::isSigningIn() const { return isIn(SigningIn); }
bool LoginStateMachine::isLoggedIn() const { return isIn(LoggedIn); }
bool LoginStateMachine::isSigningOut() const { return isIn(SigningOut); }
bool LoginStateMachine::isLoginHotspot() const { return isIn(LoginHotspot); }
bool LoginStateMachine::isLoginWaitingForProxyAuth() const { return isIn(LoginWaitingForProxyAuth); }

// Returns false in Initial, Offline, LoginHotspot and LoginWaitingForProxyAuth, and true in
// LoggedOut, SigningIn, LoggedIn and SigningOut. Before the machine starts, the configuration is
// empty, so no check matches and the function returns true.
bool LoginStateMachine::connectionAvailable() const {
    if (isIn(Offline)) return false;
    if (isLoginHotspot()) return false;
    if (isLoginWaitingForProxyAuth()) return false;
    if (isInitial()) return false;
    return true;
}

// Wires either the R or the M rows of transitions() through addStateTransitions. senders maps each
// Sender role to its object.
int LoginStateMachine::addTransitions(bool reachabilityRows, const StateRoleLookup& senders, QObject* application) const {
    return addStateTransitions(impl_->states, transitions(), reachabilityRows, senders, application);
}

// Hands the whole reactions() table, with the receiver lookup, to connectStateReactions.
int LoginStateMachine::connectReactions(const StateRoleLookup& receivers) const {
    return connectStateReactions(impl_->states, reactions(), receivers);
}

}  // namespace qvUI
