/*
 * Keeps a connection count per uid and a running total; standing derives from them the figures
 * that refusal judges a new connection by. crowded and crowdedCount track one spell of refusals
 * caused by others: it starts at the first and resets when its count is taken.
 */
#include "qvIPCClientShares.h"

#include <algorithm>

namespace qvIPC {

static_assert(ClientShares::kClientsPerUser >= 1 && ClientShares::kFurtherClients >= ClientShares::kClientsPerUser - 1,
              "one user may hold its most while nobody else holds a further connection");

ClientShares::Refusal ClientShares::refusal(uid_t uid, const Standing& standing) {
    const auto own = [&](std::size_t most) {
        return Refusal{Refusal::Cause::Own, "already " + std::to_string(most) + " clients of this user"};
    };
    // Root is judged only by its own count, never by the users or the further connections.
    if (uid == 0) return standing.held >= kRootClients ? own(kRootClients) : Refusal{};
    if (standing.held >= kClientsPerUser) return own(kClientsPerUser);
    // A user's first connection is refused only when kMaxUsers others already hold one.
    if (standing.held == 0 && standing.users >= kMaxUsers) {
        return {Refusal::Cause::Others, "already " + std::to_string(kMaxUsers) + " users hold a client"};
    }
    if (standing.held > 0 && standing.further >= kFurtherClients) {
        return {Refusal::Cause::Others, "already " + std::to_string(standing.held) + " clients of this user, and the " +
                                            std::to_string(kFurtherClients) +
                                            " further clients users share are taken"};
    }
    return {};
}

ClientShares::Standing ClientShares::standing(uid_t uid) const {
    Standing standing;
    // Root is left out of users and further, while the asking user counts among users if it holds
    // any; A holding 3 and B holding 1 gives users 2 and further 2.
    for (const auto& [holder, count] : held_) {
        if (holder == uid) standing.held = count;
        if (holder == 0) continue;
        ++standing.users;
        standing.further += count - 1;
    }
    return standing;
}

void ClientShares::add(uid_t uid) {
    ++held_[uid];
    ++served_;
}

void ClientShares::remove(uid_t uid) {
    const auto found = held_.find(uid);
    // A uid with no connection is ignored, and served stays as it was.
    if (found == held_.end()) return;
    if (--found->second == 0) held_.erase(found);
    --served_;
}

bool ClientShares::crowded(uid_t uid, Clock::time_point now) {
    if (!spell_) {
        spell_ = now;
        return true;
    }
    ++counted_;
    if (std::find(countedUids_.begin(), countedUids_.end(), uid) == countedUids_.end()) {
        if (countedUids_.size() < kNamedCrowded) {
            countedUids_.push_back(uid);
        } else {
            otherUids_ = true;
        }
    }
    return false;
}

std::string ClientShares::crowdedCount(Clock::time_point now, bool always) {
    // The reset below happens even when nothing was counted, so the next refusal opens a new spell
    // and is logged at once.
    if (!spell_ || (!always && now - *spell_ < kCrowdedSpell)) return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *spell_).count();
    std::string text;
    if (counted_ > 0) {
        std::string uids;
        for (const uid_t uid : countedUids_) uids += (uids.empty() ? "" : ", ") + std::to_string(uid);
        text = "refused " + std::to_string(counted_) + " more clients of uids " + uids +
               (otherUids_ ? " and others" : "") + " in " + std::to_string(seconds) +
               " s for other users' connections";
    }
    spell_.reset();
    counted_ = 0;
    countedUids_.clear();
    otherUids_ = false;
    return text;
}

}  // namespace qvIPC
