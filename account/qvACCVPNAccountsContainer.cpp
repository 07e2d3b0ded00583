/*
 * Keeps accounts keyed by their subscriber-id text, plus the key of the latest logged-in one.
 * follow connects each stored account's `changed` to the container's own signal, so an edit to any
 * stored account reaches the container's listeners. Those connections are held per key and cut
 * when an entry's account is replaced. Lookups that miss return fresh, unstored accounts rather
 * than null.
 */
#include "qvACCVPNAccountsContainer.h"

#include "qvCORLog.h"


#include <utility>

namespace qvACC {
namespace VPN {

struct AccountsContainer::Impl {
    ChangedSignal changed;
    std::string latestLoggedIn;
    std::map<std::string, std::shared_ptr<Account>> accounts;
    // Cut when replaced and when the container goes.
    std::map<std::string, boost::signals2::scoped_connection> connections;

    // Stores the account as the latest; with `replace`, the previous latest entry goes when its
    // id differs.
    void setLatestLoggedIn(const std::shared_ptr<Impl>& self, const std::shared_ptr<Account>& account, bool replace);
    void follow(const std::shared_ptr<Impl>& self, const std::string& key, const std::shared_ptr<Account>& account);
};

AccountsContainer::AccountsContainer() : impl_(std::make_shared<Impl>()) {}

AccountsContainer::AccountsContainer(qvIO::ReadInterface&) : AccountsContainer() {}

// The single account becomes the only entry and the latest, exactly as setLatestLoggedIn stores
// it.
AccountsContainer::AccountsContainer(const std::shared_ptr<Account>& account) : AccountsContainer() {
    setLatestLoggedIn(account);
}

// The map copy copies the shared pointers, so both containers hold the same Account objects.
// Connections are not copied, so edits to those accounts are not forwarded to this copy's signal.
AccountsContainer::AccountsContainer(const AccountsContainer& other) : AccountsContainer() {
    impl_->latestLoggedIn = other.impl_->latestLoggedIn;
    impl_->accounts = other.impl_->accounts;
}

// Assignment swaps contents but raises no `changed` of its own.
AccountsContainer& AccountsContainer::operator=(AccountsContainer other) {
    impl_->latestLoggedIn.swap(other.impl_->latestLoggedIn);
    impl_->accounts.swap(other.impl_->accounts);
    // Our old connections leave with `other` and are cut when it goes.
    impl_->connections.swap(other.impl_->connections);
    return *this;
}

// A miss returns a new account carrying the id, unknown to the container. Edits to it reach no
// container listener until it is stored, for example with setLatestLoggedIn.
std::shared_ptr<Account> AccountsContainer::accountFor(const SubscriberID& id) const {
    const auto found = impl_->accounts.find(id.text());
    if (found != impl_->accounts.end()) return found->second;
    auto account = std::make_shared<Account>();
    account->setSubscriberID(id);
    return account;
}

bool AccountsContainer::contains(const SubscriberID& id) const { return impl_->accounts.count(id.text()) != 0; }

// An empty key or a key with no entry yields a new empty account, which is not stored.
std::shared_ptr<Account> AccountsContainer::latestLoggedIn() const {
    if (!impl_->latestLoggedIn.empty()) {
        const auto found = impl_->accounts.find(impl_->latestLoggedIn);
        if (found != impl_->accounts.end()) return found->second;
    }
    return std::make_shared<Account>();
}

void AccountsContainer::setLatestLoggedIn(const std::shared_ptr<Account>& account) {
    impl_->setLatestLoggedIn(impl_, account, false);
}

void AccountsContainer::replaceLatestLoggedIn(const std::shared_ptr<Account>& account) {
    impl_->setLatestLoggedIn(impl_, account, true);
}

void AccountsContainer::clearAPITokens() {
    // Copies without a token, so that no stored account raises a change of its own: the
    // container raises one for all of them.
    for (auto& entry : impl_->accounts) {
        // The copy has its own unconnected signal, so clearing its token signals nothing. Anyone
        // still holding the previous shared pointer keeps the old account with its token.
        auto cleared = std::make_shared<Account>(*entry.second);
        cleared->setAPIToken(APIToken());
        entry.second = cleared;
        // Assigning the new scoped connection under the same key cuts the one to the replaced
        // account.
        impl_->follow(impl_, entry.first, cleared);
    }
    // Raised even when the container holds no accounts.
    impl_->changed(true);
}

void AccountsContainer::Impl::setLatestLoggedIn(const std::shared_ptr<Impl>& self,
                                                const std::shared_ptr<Account>& account, bool replace) {
    if (!account) {
        QV_LOG_WARN(kLog, "No account given as the latest logged in; ignored.");
        return;
    }
    const std::string key = account->subscriberID().text();
    // With no stored latest account, the given one is compared with an empty Account. So an empty
    // account given while none is the latest is ignored silently.
    const auto current = accounts.find(latestLoggedIn);
    const Account empty;
    const Account& currentAccount = current != accounts.end() ? *current->second : empty;
    if (*account == currentAccount) {
        QV_LOG_DEBUG(kLog, "Accounts same, returning.");
        return;
    }
    // Example: the latest is "a@x" and "b@x" is given. With replace, the "a@x" entry and its
    // connection go. Without replace, "a@x" stays stored, and only the latest key moves to "b@x".
    if (replace && current != accounts.end() && current->first != key) {
        connections.erase(current->first);
        accounts.erase(current);
    }
    // An existing entry with the same id is overwritten, and follow below cuts its old connection
    // by reassigning the key.
    accounts[key] = account;
    latestLoggedIn = key;
    follow(self, key, account);
    changed(true);
}

void AccountsContainer::Impl::follow(const std::shared_ptr<Impl>& self, const std::string& key,
                                     const std::shared_ptr<Account>& account) {
    // A weak pointer lets an account outlive the container without keeping its Impl alive. Once
    // the container is gone, the forwarding slot does nothing.
    std::weak_ptr<Impl> container = self;
    connections[key] = account->connectChanged([container](bool value) {
        if (auto alive = container.lock()) alive->changed(value);
    });
}

boost::signals2::connection AccountsContainer::connectChanged(const ChangedSignal::slot_type& slot) {
    return impl_->changed.connect(slot);
}

// Entries are written in key order, so the same accounts always produce the same document body.
void AccountsContainer::write(qvIO::WriteContext& out) const {
    out.writeUInt(static_cast<unsigned int>(impl_->accounts.size()));
    out.writeString(impl_->latestLoggedIn);
    for (const auto& entry : impl_->accounts) {
        out.beginSubObject();
        entry.second->write(out);
        out.endSubObject();
    }
}

void AccountsContainer::read(qvIO::ReadContext& in) {
    const unsigned int count = in.readUInt();
    impl_->latestLoggedIn = in.readString();
    // Entry by entry: a count that the document does not back fails at the first missing
    // entry, before anything is allocated for the rest.
    for (unsigned int i = 0; i < count && in.good(); ++i) {
        auto account = std::make_shared<Account>();
        in.beginSubObject();
        account->read(in);
        in.endSubObject();
        if (!in.good()) break;
        // Entries are keyed by the read account's id. Two entries with the same id keep only the
        // later, so the map can hold fewer than `count`.
        impl_->accounts[account->subscriberID().text()] = account;
    }
}

}  // namespace VPN
}  // namespace qvACC
