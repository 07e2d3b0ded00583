/*
 * Holds one usage snapshot behind getters and setters; the usage request's parser fills it through
 * the setters and readers get it by const reference. Every setter stores its value as given,
 * except setDataLimit, which also derives isUnlimited_.
 */
#pragma once
// qvACC::BandwidthUsage: the subscriber's data usage and plan as the usage reply gives them
// (byte counters as sent; usageRefresh in seconds, 60 until a reply says otherwise). A plain
// value, copied out of its request before it crosses threads.
#include <cstdint>
#include <string>

namespace qvACC {

class BandwidthUsage {
public:
    const std::string& cycleStart() const { return cycleStart_; }
    const std::string& cycleEnd() const { return cycleEnd_; }
    int64_t cycleUp() const { return cycleUp_; }
    int64_t cycleDown() const { return cycleDown_; }
    int64_t lifetimeUp() const { return lifetimeUp_; }
    int64_t lifetimeDown() const { return lifetimeDown_; }
    int64_t dataLimit() const { return dataLimit_; }
    const std::string& dataLimitUnit() const { return dataLimitUnit_; }
    const std::string& planName() const { return planName_; }
    // True when the plan's limit is 0 (set together with the limit).
    bool isUnlimited() const { return isUnlimited_; }
    int64_t usageRefresh() const { return usageRefresh_; }
    bool isRewardable() const { return isRewardable_; }
    bool isUpgradable() const { return isUpgradable_; }
    bool isMarketable() const { return isMarketable_; }
    bool hasRecurringData() const { return hasRecurringData_; }
    bool enforceEdgeAccess() const { return enforceEdgeAccess_; }

    void setCycleStart(const std::string& value) { cycleStart_ = value; }
    void setCycleEnd(const std::string& value) { cycleEnd_ = value; }
    void setCycleUp(int64_t value) { cycleUp_ = value; }
    void setCycleDown(int64_t value) { cycleDown_ = value; }
    void setLifetimeUp(int64_t value) { lifetimeUp_ = value; }
    void setLifetimeDown(int64_t value) { lifetimeDown_ = value; }
    // Both fields change together so they cannot disagree: setDataLimit(0) marks the plan
    // unlimited, and setDataLimit(50) marks it limited.
    void setDataLimit(int64_t value) {
        dataLimit_ = value;
        isUnlimited_ = value == 0;
    }
    void setDataLimitUnit(const std::string& value) { dataLimitUnit_ = value; }
    void setPlanName(const std::string& value) { planName_ = value; }
    void setUsageRefresh(int64_t value) { usageRefresh_ = value; }
    void setIsRewardable(bool value) { isRewardable_ = value; }
    void setIsUpgradable(bool value) { isUpgradable_ = value; }
    void setIsMarketable(bool value) { isMarketable_ = value; }
    void setHasRecurringData(bool value) { hasRecurringData_ = value; }
    void setEnforceEdgeAccess(bool value) { enforceEdgeAccess_ = value; }

private:
    std::string cycleStart_;
    std::string cycleEnd_;
    // Counters read 0 until a setter runs.
    int64_t cycleUp_ = 0;
    int64_t cycleDown_ = 0;
    int64_t lifetimeUp_ = 0;
    int64_t lifetimeDown_ = 0;
    int64_t dataLimit_ = 0;
    std::string dataLimitUnit_;
    std::string planName_;
    // Starts false even though dataLimit_ starts at 0; only setDataLimit makes it true.
    bool isUnlimited_ = false;
    // 60 seconds until setUsageRefresh runs, the same default the usage request falls back to.
    int64_t usageRefresh_ = 60;
    // All five flags read false until set.
    bool isRewardable_ = false;
    bool isUpgradable_ = false;
    bool isMarketable_ = false;
    bool hasRecurringData_ = false;
    bool enforceEdgeAccess_ = false;
};

}  // namespace qvACC
