#pragma once
// The two state machines of the client (qvUI::ConnectionStateMachine, qvUI::LoginStateMachine)
// keep every way in and out of their states as data: one row a transition, one row a reaction
// to entering or leaving a state. The rows name their senders and receivers by role (a number
// of the machine's own enumeration); the application object hands in the objects for those
// roles when it wires the machine, and these two functions make the Qt connections.
//
// Rows use Qt's SIGNAL()/SLOT() texts, so a row compiles whatever class fills a role; a role
// the caller has no object for (null) is skipped with a WARN line naming the row.
//
// GUI thread only, like the machines.
#include <functional>
#include <vector>

class QObject;
class QState;
class QStateMachine;

namespace qvUI {

struct StateTransitionRow {
    int from;
    int sender;             // the machine's sender role
    const char* signal;     // SIGNAL(...) of the sender
    int to;
    const char* triggered;  // SLOT(...) of the application run on this very transition, or null
    bool reachability;      // wired by the application's initReachability, not the machine's own wiring
};

struct StateReactionRow {
    int state;
    bool onEntry;        // entered() when true, exited() when false
    int receiver;        // the machine's receiver role
    const char* slot;    // SLOT(...) of the receiver
};

// Adds `count` new sibling states directly under the machine, which owns them; in order.
std::vector<QState*> addSiblingStates(QStateMachine& machine, int count);

using StateRoleLookup = std::function<QObject*(int role)>;

// Adds the transitions of the rows whose reachability flag equals `reachability`, in row order,
// and connects each row's triggered() to `application`. Returns the number of transitions added.
int addStateTransitions(const std::vector<QState*>& states, const std::vector<StateTransitionRow>& rows,
                        bool reachability, const StateRoleLookup& senders, QObject* application);

// Connects the rows' entered()/exited() reactions in row order (which is the order they run in).
// Returns the number of connections made.
int connectStateReactions(const std::vector<QState*>& states, const std::vector<StateReactionRow>& rows,
                          const StateRoleLookup& receivers);

}  // namespace qvUI
