#pragma once
// qvACC::BandwidthRequest ("subscriber_usage"): the subscriber's usage and plan. Fields
// "device_id" and "plan_summary" ("true"). Reply "data" (non-empty):
//
//     { "cycle_start": "...", "cycle_end": "...", "cycle_up": n, "cycle_down": n,
//       "lifetime_up": n, "lifetime_down": n,
//       "plan_summary": { "plan_name": "...", "data_limit": n, "data_limit_unit": "GB" },
//       "subscriber_usage_refresh": n, "is_rewardable": true, "is_upgradable": true,
//       "is_marketable": true, "has_recurring_data": true, "enforce_edge_access": true }
//
// A missing or mistyped key leaves its field as it was, except the refresh (60 when missing)
// and the five flags (true only for the literal true). A "plan_summary" without "data_limit"
// means an unlimited plan.
#include "qvACCAccountRequest.h"
#include "qvACCBandwidthUsage.h"

namespace qvACC {

class BandwidthRequest : public AccountRequestHandle {
public:
    BandwidthRequest(APIToken token, DeviceID id);

    const BandwidthUsage& usage() const;

    struct Impl;
};

}  // namespace qvACC
