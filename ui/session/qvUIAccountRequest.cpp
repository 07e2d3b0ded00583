/*
 * Pairs each page request with the NewestAnswer counter and the session ticket, so only the newest
 * answer for the current account is taken. A request cancelled by a connection change is re-asked
 * through `again`, either at once or, via m_owed, when the session emits settled.
 */
#include "qvUIAccountRequest.h"

#include "qvCORLog.h"

namespace qvUI {

AccountRequest::AccountRequest(AccountSession& session, std::function<void()> again)
    : m_session(session), m_again(std::move(again)) {
    // m_owed is cleared before calling m_again, so one settle re-asks at most once.
    connect(&session, &AccountSession::settled, this, [this] {
        if (!m_owed) return;
        m_owed = false;
        m_again();
    });
    // The next account owes nothing of the last one's.
    connect(&session, &AccountSession::ended, this, [this] { m_owed = false; });
    connect(&session, &AccountSession::began, this, [this] { m_owed = false; });
}

AccountRequest::~AccountRequest() = default;

AccountRequest::Asked AccountRequest::ask() { return Asked{m_answers.ask(), m_session.ticket()}; }

bool AccountRequest::take(const Asked& asked) {
    return m_session.isCurrent(asked.ticket) && m_answers.take(asked.number);
}

bool AccountRequest::superseded(const Asked& asked) const {
    return !m_session.isCurrent(asked.ticket) || m_answers.superseded(asked.number);
}

void AccountRequest::cancelled(const Asked& asked) {
    if (superseded(asked)) return;
    // While the connection is still changing, a re-ask would only be cancelled again, so it waits
    // for settled.
    if (!m_session.connectionSettled()) {
        m_owed = true;
        return;
    }
    QV_LOG_DEBUG(kLog, "A request the connection's change cancelled is asked again.");
    m_again();
}

}  // namespace qvUI
