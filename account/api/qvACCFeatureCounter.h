#pragma once
// qvACC::FeatureCounter ("feature_counters"): thirty daily values of used bytes and of
// blocked ads and trackers. Fields "device_id", "start_date", "end_date" (seconds since
// 1970-01-01 UTC, in decimal). Reply "data" (non-empty):
//
//     { "usage": [ { "total_bytes": n }, ... ],          slot i <- element i
//       "ad_tracker_blocking": [ { "blocked": n }, ... ] }
//
// Only the first 30 elements count; a slot without an element, or an element without the
// number, is 0; an absent array leaves its series as it was. Every slot starts at 0.
//
// The object is both the request and its result record: usage() is a FeatureCounter without
// a request of its own (perform does nothing on it) carrying the inputs, both series and the
// received flag (set once a reply's data was read). The default constructor makes such a
// record, all zero and not received. Copies share the request, as for every account request.
#include <array>
#include <cstdint>

#include "qvACCAccountRequest.h"

namespace qvACC {

class FeatureCounter : public AccountRequestHandle {
public:
    static const size_t kDays = 30;
    using Series = std::array<int64_t, kDays>;

    FeatureCounter();
    FeatureCounter(APIToken token, DeviceID id, int64_t startDate, int64_t endDate);

    // The result record (this object itself when it is a record).
    const FeatureCounter& usage() const;

    const DeviceID& deviceID() const { return deviceID_; }
    const APIToken& apiToken() const { return apiToken_; }
    int64_t startDate() const { return startDate_; }
    int64_t endDate() const { return endDate_; }
    const Series& blocked() const { return blocked_; }
    const Series& totalBytes() const { return totalBytes_; }
    bool received() const { return received_; }

    struct Impl;

private:
    friend struct Impl;

    DeviceID deviceID_;
    APIToken apiToken_;
    int64_t startDate_ = 0;
    int64_t endDate_ = 0;
    Series blocked_{};
    Series totalBytes_{};
    bool received_ = false;
};

}  // namespace qvACC
