/*
 * Lists the subscriber's features for a device and merges them into the owner's map, keyed by
 * feature id. The implementation keeps a pointer back to the FeatureRequest that created it, so
 * parseData writes straight into that object.
 */
#include "qvACCFeatureRequest.h"

#include "qvCORLog.h"

namespace qvACC {

namespace {

const AccountCall kCall{"subscriber_features", "FeatureRequest", 2, true, "FeatureRequest", DataCheck::NonEmpty,
                        "FeatureRequest: Invalid response. Data object could not be found or is empty."};

}  // namespace

struct FeatureRequest::Impl : AccountRequest {
    Impl(FeatureRequest* owner, APIToken token, DeviceID id)
        : AccountRequest(kCall, std::move(token)), owner(owner), deviceID(std::move(id)) {}

    void addFields(AccountForm& form) const override { form.addDeviceID(deviceID); }

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        const yajl_val_s* list = reply::array(data, "features");
        for (size_t i = 0; i < reply::length(list); ++i) {
            const yajl_val_s* element = reply::element(list, i);
            std::string id;
            // Elements without a feature_id text are skipped, and a repeated id overwrites the
            // earlier entry's description and state.
            if (!reply::text(element, "feature_id", id)) continue;
            // Features absent from this reply keep whatever entry they already had.
            Feature& record = owner->feature(id);
            record.description = reply::textOr(element, "description");
            record.on = reply::isTrue(element, "on");
        }
        return qvAPI::kStatusSuccess;
    }

    FeatureRequest* const owner;
    const DeviceID deviceID;
};

// Delegates with an empty token and device id.
FeatureRequest::FeatureRequest() : FeatureRequest(APIToken(), DeviceID()) {}

FeatureRequest::FeatureRequest(APIToken token, DeviceID id)
    : AccountRequestHandle(std::make_shared<Impl>(this, token, id)), deviceID_(std::move(id)), apiToken_(std::move(token)) {}

// A copy builds its own implementation pointing at itself instead of sharing other's, so the owner
// pointer never refers to a different object.
FeatureRequest::FeatureRequest(const FeatureRequest& other)
    : AccountRequestHandle(std::make_shared<Impl>(this, other.apiToken_, other.deviceID_)),
      deviceID_(other.deviceID_),
      apiToken_(other.apiToken_),
      features_(other.features_) {}

FeatureRequest& FeatureRequest::operator=(const FeatureRequest& other) {
    deviceID_ = other.deviceID_;
    apiToken_ = other.apiToken_;
    features_ = other.features_;
    return *this;
}

// Creates the entry on first use and keeps its id equal to the key.
Feature& FeatureRequest::feature(const std::string& id) {
    Feature& record = features_[id];
    record.id = id;
    return record;
}

}  // namespace qvACC
