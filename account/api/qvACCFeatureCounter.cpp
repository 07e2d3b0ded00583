/*
 * Asks for thirty days of usage and blocking counts and stores them in a FeatureCounter record
 * held inside the implementation, which the handle's usage() returns. A handle without an
 * implementation is itself such a record.
 */
#include "qvACCFeatureCounter.h"

namespace qvACC {

namespace {

const AccountCall kCall{"feature_counters", "FeatureCounter", 2, true, "FeatureRequest", DataCheck::NonEmpty,
                        "FeatureRequest: Invalid response. Data object could not be found or is empty."};

// Slot i <- the number under key of element i, for the first 30 elements; 0 past the end.
void readSeries(const yajl_val_s* list, const char* key, FeatureCounter::Series& series) {
    if (list == nullptr) return;
    for (size_t i = 0; i < series.size(); ++i) {
        // value starts at 0 and is written whatever the lookup finds, so a slot past the reply's
        // end becomes 0 rather than keeping an earlier value.
        int64_t value = 0;
        reply::integer(reply::element(list, i), key, value);
        series[i] = value;
    }
}

}  // namespace

struct FeatureCounter::Impl : AccountRequest {
    // token is copied into the base and then moved into the record, so both keep it.
    Impl(APIToken token, DeviceID id, int64_t startDate, int64_t endDate) : AccountRequest(kCall, token) {
        result.deviceID_ = std::move(id);
        result.apiToken_ = std::move(token);
        result.startDate_ = startDate;
        result.endDate_ = endDate;
    }

    void addFields(AccountForm& form) const override {
        form.addDeviceID(result.deviceID_);
        // Dates are sent as unsigned decimal text; for example, 1700000000 becomes "1700000000".
        form.add("start_date", std::to_string(static_cast<uint64_t>(result.startDate_)));
        form.add("end_date", std::to_string(static_cast<uint64_t>(result.endDate_)));
    }

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        readSeries(reply::array(data, "usage"), "total_bytes", result.totalBytes_);
        readSeries(reply::array(data, "ad_tracker_blocking"), "blocked", result.blocked_);
        // Set after both series have been read, marking that a reply's data was handled.
        result.received_ = true;
        return qvAPI::kStatusSuccess;
    }

    FeatureCounter result;
};

// A record only: impl_ is null, so perform, setTask and setResponder do nothing.
FeatureCounter::FeatureCounter() : AccountRequestHandle(nullptr) {}

FeatureCounter::FeatureCounter(APIToken token, DeviceID id, int64_t startDate, int64_t endDate)
    : AccountRequestHandle(std::make_shared<Impl>(token, id, startDate, endDate)),
      deviceID_(std::move(id)),
      apiToken_(std::move(token)),
      startDate_(startDate),
      endDate_(endDate) {}

// A handle with a request answers with the implementation's record; a record answers with itself.
const FeatureCounter& FeatureCounter::usage() const { return impl_ ? as<Impl>().result : *this; }

}  // namespace qvACC
