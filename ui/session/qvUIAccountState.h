#pragma once
// qvUI::AccountState: what the client holds of the one account signed in, in one place, and
// qvUI::PlanChange, what a usage report changes of its plan. The state is a plain value that the
// account's session (qvUIAccountSession.h) makes when the account signs in and drops when it
// signs out: nothing of it reaches the next account.
//
// Who writes what (every writer runs on the GUI thread):
//     usage                      the tray menu's usage presentation, through the session's
//                                takeUsage (the one plan decision)
//     homeSelected, warnings     the window's usage presentation
//     features                   the tray menu, through the session's takeFeatures (the feature
//                                status), and the toggles' answers
//     featureCounters, rewards,  the main window's usage, rewards and sharing pages: the answers
//     referral, facebookToken    of their own requests, taken with the session's ticket
//     region, connectedRegionCode, the application's VPN decisions (a region chosen is also written
//     useAccountRegion           to the account's saved entry, which keeps it across runs)
//
// Each fact is held once: what follows from a report is read from it (the plan's kind, whether it
// is the free plan, the share of the allowance used, whether torrents are allowed, whether the
// upgrade is offered), so no copy can disagree with the answer it came from.
#include <QString>

#include <optional>
#include <string>

#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureCounter.h"
#include "qvACCFeatureRequest.h"
#include "qvACCSubscriberRewardsRequest.h"

namespace qvUI {

// The features of a plan the client shows and switches (the feature status's ids).
inline constexpr char kDataCompressionFeature[] = "data_compression";
inline constexpr char kAdTrackerFeature[] = "ad_tracker_blocking";
inline constexpr char kTorrentFeature[] = "bittorrent";

// The two kinds of plan the window has pages for.
enum class PlanKind {
    None,       // no usage report with a plan yet
    Limited,    // a data allowance (the free plan's pages)
    Unlimited,  // no allowance (the paid plan's pages)
};

// What one usage report changed of the account's plan: the one decision the window (the other
// kind's pages) and the tray (the region list, asked again for another plan) react to.
//
//     report                             taken  first  otherPlan  otherKind
//     no plan name                       no     no     no         no   (nothing changes)
//     the account's first plan           yes    yes    no         no
//     the same plan                      yes    no     no         no
//     another plan of the same kind      yes    no     yes        no
//     another plan of the other kind     yes    no     yes        yes
// (a plan that keeps its name and turns limited or unlimited is another plan of the other kind).
// A report without a plan name sits between two others as if it had not come.
struct PlanChange {
    bool taken = false;
    bool first = false;
    bool otherPlan = false;
    bool otherKind = false;
    PlanKind previous = PlanKind::None;
    PlanKind now = PlanKind::None;
};

struct AccountState {
    // The subscriber the state is of (empty between accounts).
    std::string subscriber;

    // The last usage report that named a plan; none before the account's first.
    std::optional<qvACC::BandwidthUsage> usage;
    // The plan pages as the usage reports left them (the window's usage presentation keeps
    // them): a home page selected once, and the plan's warnings shown and locks at the
    // allowance's end.
    bool homeSelected = false;
    int bandwidthWarningCount = 0;
    int overBandwidthCount = 0;

    // The last feature status, with the toggles' answers applied; none before the first.
    std::optional<qvACC::FeatureRequest> features;

    // The last answers of the window's own requests: the usage and ad-tracker counters of the
    // last 30 days, the rewards, the referral link and its e-mail, the Facebook sign-in's token.
    qvACC::FeatureCounter featureCounters;
    qvACC::SubscriberRewardsRequest rewards;
    std::string referralLink;
    std::string referralEmailTemplate;
    QString facebookAccessToken;

    // The region the account chose (empty: the automatic choice, "Quenvar Optimized", sent as
    // no region), the region of its last connection, and whether the next start uses the
    // account's region rather than the VPN controller's last one.
    std::string region;
    std::string connectedRegionCode;
    bool useAccountRegion = true;

    PlanKind planKind() const;
    // The free plan's pages are the account's: its last report is of a limited plan.
    bool freePlan() const { return planKind() == PlanKind::Limited; }
    // The last usage report, or a blank one (no plan, no allowance) before the first.
    const qvACC::BandwidthUsage& lastUsage() const;
    // Whether the feature status has the feature on; none before the account's first status. What
    // is not known yet is no answer: a decision that offers the user something on a feature waits
    // for it (the window's ad-tracker line says "Loading...", the tray offers no upgrade).
    std::optional<bool> feature(const char* id) const;
    // The same, read as off before the first status: the toggles' entries, and the torrent rule,
    // which holds a plan not known to permit torrents to the rule of one that does not.
    bool featureOn(const char* id) const { return feature(id).value_or(false); }
    // The plan permits torrents: its "bittorrent" feature is on.
    bool torrentAllowed() const { return featureOn(kTorrentFeature); }
    // Whether the account is offered the upgrade (the tray menu's "Upgrade now"), on what its
    // answers have said so far:
    //     last usage report                     feature status       offered
    //     none yet                              any                  no (nothing known of the plan)
    //     limited, or a plan that can upgrade   any                  yes
    //     unlimited, cannot upgrade             torrents off         yes (the torrent upgrade)
    //     unlimited, cannot upgrade             torrents on          no
    //     unlimited, cannot upgrade             none yet             no (not known yet)
    bool upgradeOffered() const;
};

}  // namespace qvUI
