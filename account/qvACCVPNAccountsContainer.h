#pragma once
// qvACC::VPN::AccountsContainer: every account seen on this machine, by subscriber id, and
// the one that signed in last.
//
// A handle on its implementation. Copying makes a new implementation with the same latest id
// and a map pointing to the same Account objects (changing an account through a copy changes
// it in the source too); the copy is not connected to the accounts' signals. Assignment swaps
// in the contents of a copy of the other container (so it ends up not connected either) and
// raises no signal; the container's own `changed` slots stay.
//
// Change following: setLatestLoggedIn (and replaceLatestLoggedIn, clearAPITokens) connects the
// stored account's `changed` to the container's. The connection is scoped: replacing an account
// under its id cuts the old account's connection, and destroying the container cuts all of them;
// the slot also holds the container only weakly, so an account that outlives its container never
// calls into it.
//
// Serialized body:
//     "" <number of accounts>            unsigned int
//     "" <latest-logged-in subscriber id>
//     sub { <Account body> }             one per account, ascending subscriber id (bytewise)
// The count comes from the document (a peer's, for commands): the read never allocates from
// it and stops at the first entry that fails.
//
// Threads: used by one thread at a time; slots run on the thread that raises the signal.
#include "qvACCVPNAccount.h"

#include <map>
#include <memory>
#include <string>

namespace qvACC {
namespace VPN {

class AccountsContainer {
public:
    using ChangedSignal = boost::signals2::signal<void(bool)>;

    AccountsContainer();
    explicit AccountsContainer(qvIO::ReadInterface&);
    // An empty container, then setLatestLoggedIn(account): the form of old single-account files.
    explicit AccountsContainer(const std::shared_ptr<Account>& account);
    AccountsContainer(const AccountsContainer& other);
    AccountsContainer& operator=(AccountsContainer other);

    // The stored account of the id; else a new account with that id, which is not stored.
    std::shared_ptr<Account> accountFor(const SubscriberID& id) const;
    // Whether an account is stored under the id.
    bool contains(const SubscriberID& id) const;
    // The stored account of the latest-logged-in id; else a new empty account, not stored.
    std::shared_ptr<Account> latestLoggedIn() const;
    // Stores the account under its subscriber id (replacing an earlier one of that id), makes
    // it the latest, follows its changes and raises changed(true). Nothing happens (DEBUG
    // "Accounts same, returning.") when it equals the current latest account in all four fields.
    void setLatestLoggedIn(const std::shared_ptr<Account>& account);
    // The same for the latest account under a new subscriber id (its e-mail address changed):
    // the entry of the latest id goes, so the list keeps one entry an account. An entry already
    // stored under the new id is replaced (the address is this account's now).
    void replaceLatestLoggedIn(const std::shared_ptr<Account>& account);
    // Empties the API token of every stored account (a signed-out machine keeps no session: only
    // the latest account's token ever signs in by itself, so no other entry needs one) and raises
    // changed(true) once, even when every token was empty already. The other fields stay.
    void clearAPITokens();

    boost::signals2::connection connectChanged(const ChangedSignal::slot_type& slot);

    void write(qvIO::WriteContext& out) const;
    void read(qvIO::ReadContext& in);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvACC
