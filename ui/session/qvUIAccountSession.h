#pragma once
// qvUI::AccountSession: the one object that holds the state of the account signed in
// (qvUIAccountState.h). The state is made when an account signs in (begin) and dropped when it
// signs out (end), each in one step: whatever the account's replies wrote goes with it, and the
// readers (the main window's pages, the tray menu, the region menu, the application's VPN
// decisions) hear of both (began, ended) and show the state they then read, which holds nothing
// of the account before. Between accounts the state is a blank one: readers never meet a
// missing state, and nothing written meanwhile outlives the next begin.
//
//     begin(account)   at a sign-in: a new state for that subscriber, its region from the
//                      account's saved entry; nothing happens while that subscriber's state is
//                      the current one (a sign-in that repeats itself)
//     end()            at a sign-out: a blank state, the answers still out dropped
//
// Tickets: a request of the account's pages takes the session's ticket as it is sent, and its
// answer is taken only while the same state lasts (isCurrent): an answer for an account that
// signed out is dropped, whoever is signed in when it comes.
//
// Plans: takeUsage is the one decision on the account's plan (qvUI::PlanChange): a report
// without a plan name changes nothing, and the first plan of an account is no change of plan.
// Features: takeFeatures stores the feature status; when it turns the plan's permission for
// torrents (the first status that grants it included), torrentAllowedChanged follows, once the
// state holds the new status.
//
// The connection: a change of the tunnel (its start, a reconnect, its stop) cancels every request
// that runs on the pool, the account's among them (the VPN connection controller does so). The
// application says when the connection changes and when it has settled (connected, or
// disconnected); a page whose request a change cancelled asks again once it has settled
// (settled()), at once when it already has.
//
// Owned by the application, one for the run; the window, the tray menu and the region menu hold
// it by reference. GUI thread only.
#include <QObject>

#include <string>

#include "qvUIAccountState.h"

namespace qvACC {
namespace VPN {
class Account;
}
}  // namespace qvACC

namespace qvUI {

class AccountSession : public QObject {
    Q_OBJECT
public:
    using Ticket = unsigned;

    explicit AccountSession(QObject* parent = nullptr);
    ~AccountSession() override;

    void begin(const qvACC::VPN::Account& account);
    void end();
    // An account is signed in (between begin and end).
    bool active() const { return !m_state.subscriber.empty(); }

    const AccountState& state() const { return m_state; }
    AccountState& state() { return m_state; }

    // The ticket of a request sent now, and whether its answer still belongs to the state.
    Ticket ticket() const { return m_ticket; }
    bool isCurrent(Ticket ticket) const { return ticket == m_ticket; }

    // Takes a usage report into the state (its plan name empty: nothing is taken) and says what
    // it changed of the plan.
    PlanChange takeUsage(const qvACC::BandwidthUsage& report);
    // Takes a feature status into the state (see above).
    void takeFeatures(const qvACC::FeatureRequest& status);

    // The connection is changing (false) or has settled (true); settled at first.
    void setConnectionSettled(bool settled);
    bool connectionSettled() const { return m_connectionSettled; }

signals:
    void began();
    void ended();
    void settled();
    void torrentAllowedChanged();

private:
    AccountState m_state;
    Ticket m_ticket = 1;
    bool m_connectionSettled = true;
};

}  // namespace qvUI
