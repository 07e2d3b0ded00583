/*
 * Holds the signed-in account's state and a ticket that grows on every begin and end, so answers
 * from an older state fail isCurrent. Usage and feature replies are merged through takeUsage and
 * takeFeatures. The connection-settled flag drives the settled signal that AccountRequest waits
 * on.
 */
#include "qvUIAccountSession.h"

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"

namespace qvUI {

// With no usage report yet, the plan kind is None.
PlanKind AccountState::planKind() const {
    if (!usage) return PlanKind::None;
    return usage->isUnlimited() ? PlanKind::Unlimited : PlanKind::Limited;
}

const qvACC::BandwidthUsage& AccountState::lastUsage() const {
    static const qvACC::BandwidthUsage none;
    return usage ? *usage : none;
}

std::optional<bool> AccountState::feature(const char* id) const {
    if (!features) return std::nullopt;
    const auto found = features->features().find(id);
    // The optional is empty only when no feature status has arrived. A feature that is absent, or
    // present but off, gives false.
    return found != features->features().end() && found->second.on;
}

bool AccountState::upgradeOffered() const {
    if (!usage) return false;
    // An unlimited, non-upgradable plan is offered an upgrade only when a feature status exists
    // and torrents are off in it.
    if (usage->isUpgradable() || !usage->isUnlimited()) return true;
    const std::optional<bool> torrents = feature(kTorrentFeature);
    return torrents.has_value() && !*torrents;
}

AccountSession::AccountSession(QObject* parent) : QObject(parent) {}

AccountSession::~AccountSession() = default;

void AccountSession::begin(const qvACC::VPN::Account& account) {
    const std::string subscriber = account.subscriberID().text();
    // An empty subscriber ID, or the same subscriber signing in again, leaves the state and ticket
    // untouched.
    if (subscriber.empty() || subscriber == m_state.subscriber) return;
    if (active()) end();
    m_state = AccountState();
    m_state.subscriber = subscriber;
    m_state.region = account.regionCountryCode().text();
    // The new ticket makes every answer still out for the previous account fail isCurrent.
    ++m_ticket;
    emit began();
}

void AccountSession::end() {
    m_state = AccountState();
    ++m_ticket;
    emit ended();
}

void AccountSession::setConnectionSettled(bool settled) {
    const bool was = m_connectionSettled;
    m_connectionSettled = settled;
    // The signal fires only on a change from unsettled to settled, never on a repeated true.
    if (settled && !was) emit this->settled();
}

PlanChange AccountSession::takeUsage(const qvACC::BandwidthUsage& report) {
    PlanChange change;
    change.previous = m_state.planKind();
    // A report with no plan name is ignored, so the stored plan stays as it was.
    if (report.planName().empty()) {
        change.now = change.previous;
        return change;
    }
    change.taken = true;
    change.first = !m_state.usage;
    change.now = report.isUnlimited() ? PlanKind::Unlimited : PlanKind::Limited;
    // Example: a stored Limited plan "A" followed by an Unlimited report "B" gives otherKind and
    // otherPlan true. A first report leaves both at their defaults.
    if (!change.first) {
        change.otherKind = change.now != change.previous;
        change.otherPlan = change.otherKind || m_state.usage->planName() != report.planName();
    }
    m_state.usage = report;
    return change;
}

void AccountSession::takeFeatures(const qvACC::FeatureRequest& status) {
    const bool wasAllowed = m_state.torrentAllowed();
    m_state.features = status;
    // The signal is emitted after the new status is stored, so listeners read the updated
    // permission.
    if (m_state.torrentAllowed() != wasAllowed) emit torrentAllowedChanged();
}

}  // namespace qvUI
