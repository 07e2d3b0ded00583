/*
 * Requests a fresh device password for a known device id. parseData demands a non-empty
 * device_password, and apiToken() gives the token from the reply rather than the one passed in.
 */
#include "qvACCDeviceGeneratePasswordRequest.h"

namespace qvACC {

namespace {

const AccountCall kCall{"device_generate_password", "DeviceGeneratePasswordRequest", 2, true, nullptr,
                        DataCheck::NonEmpty, nullptr};

}  // namespace

struct DeviceGeneratePasswordRequest::Impl : AccountRequest {
    Impl(APIToken token, DeviceID id) : AccountRequest(kCall, std::move(token)), deviceID(std::move(id)) {}

    void addFields(AccountForm& form) const override { form.addDeviceID(deviceID); }
    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        std::string text;
        // requireText has already logged a missing key; devicePassword keeps its old value on any
        // failure.
        if (requireText(data, "device_password", text) != qvAPI::kStatusSuccess) return qvAPI::kStatusBadReply;
        devicePassword = Password(text);
        return qvAPI::kStatusSuccess;
    }

    const DeviceID deviceID;
    Password devicePassword;
};

DeviceGeneratePasswordRequest::DeviceGeneratePasswordRequest(APIToken token, DeviceID id)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(id))) {}

const Password& DeviceGeneratePasswordRequest::devicePassword() const { return as<Impl>().devicePassword; }
const APIToken& DeviceGeneratePasswordRequest::apiToken() const { return replyToken(); }

}  // namespace qvACC
