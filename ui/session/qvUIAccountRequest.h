#pragma once
// qvUI::AccountRequest: one kind of request a page of the window asks for the account signed in
// (the usage counters, the rewards, the referral link), and which of its answers the page takes:
//   - the newest: requests overlap (a tab clicked again, the tray opening the window, a sign-in)
//     and their answers come in any order; an older answer never replaces a newer one, and while
//     the newer request is out (or when it fails) the older one stays (qvUI::NewestAnswer);
//   - the account's: an answer asked for before a sign-out, or before another account signed in,
//     is dropped, whoever is signed in when it comes (the session's ticket);
//   - asked again when a change of the connection cancelled it (network code 42, the transfer
//     aborted): at once when the connection has settled since, else once it settles.
//
//     const AccountRequest::Asked asked = m_rewards.ask();   // as the request starts
//     ...                                                    // its answer, on the GUI thread:
//     if (AccountRequest::wasCancelled(networkCode)) return m_rewards.cancelled(asked);
//     if (!m_rewards.take(asked)) return;                    // an older or another account's
//
// Ownership and threads: a member of the page that asks, made, used and destroyed on the GUI
// thread; `again` (the page's own way to ask) runs there, and never after the member is gone.
#include <QObject>

#include <functional>

#include "qvUIAccountSession.h"
#include "qvUINewestAnswer.h"

namespace qvUI {

class AccountRequest : public QObject {
    Q_OBJECT
public:
    AccountRequest(AccountSession& session, std::function<void()> again);
    ~AccountRequest() override;

    struct Asked {
        unsigned number = 0;
        AccountSession::Ticket ticket = 0;
    };
    // A request starts now.
    Asked ask();
    // True when the page is to show the answer of `asked`, which it then does from now on.
    bool take(const Asked& asked);
    // True when the answer of `asked` has nothing to say any more: a later request's answer shows,
    // or it was asked for another account.
    bool superseded(const Asked& asked) const;
    // The answer of `asked` is that its transfer was aborted: asked again (see above), unless
    // the answer would have been dropped anyway.
    void cancelled(const Asked& asked);

    static bool wasCancelled(int networkCode) { return networkCode == kAbortedTransfer; }

private:
    // libcurl's "aborted by callback": the request's task was cancelled (qvAPIRequest.h).
    static constexpr int kAbortedTransfer = 42;

    AccountSession& m_session;
    std::function<void()> m_again;
    NewestAnswer m_answers;
    bool m_owed = false;  // a cancelled request waits for the connection to settle
};

}  // namespace qvUI
