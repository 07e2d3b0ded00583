#pragma once
// qvACC::FeatureRequest ("subscriber_features"): the subscriber's features. Field
// "device_id". Reply "data" (non-empty):
//
//     { "features": [ { "feature_id": "bittorrent", "description": "...", "on": true }, ... ] }
//
// Each element updates the record of its id (a later element of the same id wins; "on" is
// true only for the literal true; an element without a "feature_id" text is skipped).
// Features of earlier replies that a reply does not name stay.
//
// Unlike the other requests, the feature set lives in the public object, and the run writes
// into it through the implementation's pointer back to its owner: the object must outlive
// its run and is not read while it runs. A copy (or a moved-to object) gets an implementation
// of its own that points at the copy; assignment copies the inputs and the set and keeps the
// target's implementation. So the pointer always names the object that holds it.
#include <map>

#include "qvACCAccountRequest.h"
#include "qvACCFeature.h"

namespace qvACC {

class FeatureRequest : public AccountRequestHandle {
public:
    FeatureRequest();
    FeatureRequest(APIToken token, DeviceID id);
    FeatureRequest(const FeatureRequest& other);
    FeatureRequest& operator=(const FeatureRequest& other);

    // The record of the id; a record that is off is inserted when there is none.
    Feature& feature(const std::string& id);
    Feature& feature(const char* id) { return feature(std::string(id)); }
    // Every record, ordered by id.
    const std::map<std::string, Feature>& features() const { return features_; }
    // The inputs the request was made with (a follow-up request of the same session uses them).
    const APIToken& apiToken() const { return apiToken_; }
    const DeviceID& deviceID() const { return deviceID_; }

    struct Impl;

private:
    DeviceID deviceID_;
    APIToken apiToken_;
    std::map<std::string, Feature> features_;
};

}  // namespace qvACC
