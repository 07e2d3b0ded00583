/*
 * Builds the machines' structure from data: addSiblingStates makes the flat list of states that
 * rows index by number, addStateTransitions turns transition rows into signal transitions between
 * them, and connectStateReactions ties a state's entered() or exited() to a receiver's slot.
 * Objects come from a caller's role lookup. A null object, or a signal Qt refuses, is logged and
 * skipped. Both functions return how many rows took effect, so a caller can compare that with its
 * row count.
 */
#include "qvUIStateTable.h"

#include <QObject>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>

#include "qvCORLog.h"

namespace qvUI {

namespace {
// SIGNAL()/SLOT() texts carry a one-character kind prefix and, in debug builds, a location.
const char* printable(const char* method) { return method ? method + 1 : "-"; }
}  // namespace

std::vector<QState*> addSiblingStates(QStateMachine& machine, int count) {
    std::vector<QState*> states;
    for (int i = 0; i < count; ++i) {
        states.push_back(new QState());
        machine.addState(states.back());
    }
    return states;
}

// A row is taken only in the pass whose flag matches its own, so one call with false and one with
// true add every row once.
int addStateTransitions(const std::vector<QState*>& states, const std::vector<StateTransitionRow>& rows,
                        bool reachability, const StateRoleLookup& senders, QObject* application) {
    int added = 0;
    for (const StateTransitionRow& row : rows) {
        if (row.reachability != reachability) continue;
        QObject* sender = senders(row.sender);
        if (!sender) {
            QV_LOG_WARN(kLog, "State table: no sender for " << printable(row.signal) << " from state " << row.from);
            continue;
        }
        // addTransition returns null when the signal text names no signal of the sender; a from or
        // to outside the state list makes at() throw instead.
        QSignalTransition* transition = states.at(row.from)->addTransition(sender, row.signal, states.at(row.to));
        if (!transition) {
            QV_LOG_WARN(kLog, "State table: " << printable(row.signal) << " is not a signal of its sender");
            continue;
        }
        if (row.triggered) QObject::connect(transition, SIGNAL(triggered()), application, row.triggered);
        ++added;
    }
    return added;
}

int connectStateReactions(const std::vector<QState*>& states, const std::vector<StateReactionRow>& rows,
                          const StateRoleLookup& receivers) {
    int made = 0;
    for (const StateReactionRow& row : rows) {
        QObject* receiver = receivers(row.receiver);
        if (!receiver) {
            QV_LOG_WARN(kLog, "State table: no receiver for " << printable(row.slot) << " of state " << row.state);
            continue;
        }
        const char* signal = row.onEntry ? SIGNAL(entered()) : SIGNAL(exited());
        // A failed connect, such as a slot the receiver lacks, is only left out of the count.
        if (QObject::connect(states.at(row.state), signal, receiver, row.slot)) ++made;
    }
    return made;
}

}  // namespace qvUI
