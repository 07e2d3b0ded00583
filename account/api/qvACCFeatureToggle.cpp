/*
 * Builds the "feature_configure" request. The Impl keeps the device id, feature id and on text
 * given to the constructor and writes them as form fields. It then reads the reply's "feature"
 * object into the Echo that feature() returns through as<Impl>().
 */
#include "qvACCFeatureToggle.h"

#include "qvCORLog.h"

namespace qvACC {

namespace {

// One text serves two cases: the call's empty-data message, and the log line when "feature" is
// missing or empty.
const char kInvalid[] = "FeatureToggle: Invalid response. Data object could not be found or is empty.";
const AccountCall kCall{"feature_configure", "FeatureToggle", 2, true, "FeatureToggle", DataCheck::NonEmpty, kInvalid};

}  // namespace

struct FeatureToggle::Impl : AccountRequest {
    Impl(APIToken token, DeviceID id, std::string featureId, std::string on)
        : AccountRequest(kCall, std::move(token)), deviceID(std::move(id)), featureId(std::move(featureId)), on(std::move(on)) {}

    void addFields(AccountForm& form) const override {
        form.addDeviceID(deviceID);
        form.add("feature_id", featureId);
        // The on text is sent exactly as the caller passed it; nothing here normalises it.
        form.add("on", on);
    }

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        const yajl_val_s* echoed = reply::nonEmptyObject(data, "feature");
        if (echoed == nullptr) {
            QV_LOG_ERROR("account", kInvalid);
            return qvAPI::kStatusBadReply;
        }
        // A missing or non-text id or description leaves the Echo's earlier value in place.
        reply::text(echoed, "feature_id", feature.id);
        reply::text(echoed, "description", feature.description);
        // Anything but the JSON literal true gives "false". That includes the string "true" and a
        // missing key.
        feature.on = reply::isTrue(echoed, "on") ? "true" : "false";
        return qvAPI::kStatusSuccess;
    }

    Echo feature;
    const DeviceID deviceID;
    const std::string featureId;
    const std::string on;
};

FeatureToggle::FeatureToggle(APIToken token, DeviceID id, std::string featureId, std::string on)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(id), std::move(featureId), std::move(on))) {}

const FeatureToggle::Echo& FeatureToggle::feature() const { return as<Impl>().feature; }

}  // namespace qvACC
