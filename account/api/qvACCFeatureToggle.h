#pragma once
// qvACC::FeatureToggle ("feature_configure"): switches one account feature on or off and
// reads back the feature as the service now has it. Fields "device_id", "feature_id", "on"
// (the caller's "true" or "false", unchanged). Reply "data" (non-empty):
//
//     { "feature": { "feature_id": "...", "description": "...", "on": true } }
//
// "feature" missing or empty gives status 2; its "on" is "true" only for the literal true.
#include "qvACCAccountRequest.h"

namespace qvACC {

class FeatureToggle : public AccountRequestHandle {
public:
    struct Echo {
        std::string id;
        std::string description;
        std::string on;  // "true" or "false" once a reply was read; empty before
    };

    FeatureToggle(APIToken token, DeviceID id, std::string featureId, std::string on);

    const Echo& feature() const;

    struct Impl;
};

}  // namespace qvACC
