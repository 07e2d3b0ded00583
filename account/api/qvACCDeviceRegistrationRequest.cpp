/*
 * Registers this device under a name and keeps the id and password the reply assigns; apiToken()
 * returns the reply's session token.
 */
#include "qvACCDeviceRegistrationRequest.h"

#include "qvACCDeviceFingerprint.h"
#include "qvAIAppInfo.h"

namespace qvACC {

namespace {

const AccountCall kCall{"register_device", "DeviceRegistrationRequest", 2, true, nullptr, DataCheck::NonEmpty, nullptr};

}  // namespace

struct DeviceRegistrationRequest::Impl : AccountRequest {
    Impl(APIToken token, std::string name) : AccountRequest(kCall, std::move(token)), deviceName(std::move(name)) {}

    void addFields(AccountForm& form) const override {
        const qvAI::AppInfo* info = qvAI::AppInfo::instance();
        // Without app info the field is still sent, with empty text.
        form.add("client_type", info != nullptr ? info->id() : std::string());
        form.add("device_hash", deviceFingerprint());
        form.add("device_name", deviceName);
    }
    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        std::string text;
        if (requireText(data, "device_id", text) != qvAPI::kStatusSuccess) return qvAPI::kStatusBadReply;
        // Stored before the password is checked, so a reply missing only the password leaves the
        // id set with status 2.
        deviceID = DeviceID(text);
        if (requireText(data, "device_password", text) != qvAPI::kStatusSuccess) return qvAPI::kStatusBadReply;
        devicePassword = Password(text);
        return qvAPI::kStatusSuccess;
    }

    const std::string deviceName;
    DeviceID deviceID;
    Password devicePassword;
};

DeviceRegistrationRequest::DeviceRegistrationRequest(APIToken token, std::string deviceName)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(deviceName))) {}

const DeviceID& DeviceRegistrationRequest::deviceID() const { return as<Impl>().deviceID; }
const Password& DeviceRegistrationRequest::devicePassword() const { return as<Impl>().devicePassword; }
const APIToken& DeviceRegistrationRequest::apiToken() const { return replyToken(); }

}  // namespace qvACC
