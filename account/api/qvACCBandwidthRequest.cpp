/*
 * Requests the subscriber's usage with a plan summary and copies each reply key it finds into the
 * BandwidthUsage that the handle's usage() returns. The NonEmpty check guarantees that parseData
 * gets a non-null data object.
 */
#include "qvACCBandwidthRequest.h"

namespace qvACC {

namespace {

const AccountCall kCall{"subscriber_usage", "BandwidthRequest", 2, true, "BandwidthRequest", DataCheck::NonEmpty, nullptr};
const int64_t kDefaultRefreshSeconds = 60;

}  // namespace

struct BandwidthRequest::Impl : AccountRequest {
    Impl(APIToken token, DeviceID id) : AccountRequest(kCall, std::move(token)), deviceID(std::move(id)) {}

    void addFields(AccountForm& form) const override {
        form.addDeviceID(deviceID);
        form.add("plan_summary", "true");
    }

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        std::string text;
        if (reply::text(data, "cycle_start", text)) usage.setCycleStart(text);
        if (reply::text(data, "cycle_end", text)) usage.setCycleEnd(text);
        // Pairs each counter key with its setter so one loop covers all four; a key not read as an
        // integer leaves its counter untouched.
        const std::pair<const char*, void (BandwidthUsage::*)(int64_t)> counters[] = {
            {"cycle_up", &BandwidthUsage::setCycleUp},
            {"cycle_down", &BandwidthUsage::setCycleDown},
            {"lifetime_up", &BandwidthUsage::setLifetimeUp},
            {"lifetime_down", &BandwidthUsage::setLifetimeDown},
        };
        int64_t number = 0;
        for (const auto& counter : counters) {
            if (reply::integer(data, counter.first, number)) (usage.*counter.second)(number);
        }
        if (const yajl_val_s* plan = reply::object(data, "plan_summary")) {
            if (reply::text(plan, "plan_name", text)) usage.setPlanName(text);
            // Reset to 0 so a missing data_limit gives limit 0, which setDataLimit turns into
            // unlimited, instead of reusing the last counter read.
            number = 0;
            reply::integer(plan, "data_limit", number);
            usage.setDataLimit(number);
            if (reply::text(plan, "data_limit_unit", text)) usage.setDataLimitUnit(text);
        }
        // number starts at 60, so the refresh is 60 unless the lookup writes a value.
        number = kDefaultRefreshSeconds;
        reply::integer(data, "subscriber_usage_refresh", number);
        usage.setUsageRefresh(number);
        // Each flag is written on every parse from isTrue's answer, so one an earlier reply set
        // can be cleared.
        usage.setIsRewardable(reply::isTrue(data, "is_rewardable"));
        usage.setIsUpgradable(reply::isTrue(data, "is_upgradable"));
        usage.setIsMarketable(reply::isTrue(data, "is_marketable"));
        usage.setHasRecurringData(reply::isTrue(data, "has_recurring_data"));
        usage.setEnforceEdgeAccess(reply::isTrue(data, "enforce_edge_access"));
        return qvAPI::kStatusSuccess;
    }

    BandwidthUsage usage;
    const DeviceID deviceID;
};

BandwidthRequest::BandwidthRequest(APIToken token, DeviceID id)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(id))) {}

const BandwidthUsage& BandwidthRequest::usage() const { return as<Impl>().usage; }

}  // namespace qvACC
