/*
 * Signs a device in with its id digest, its issued password and the fingerprint. parseData ignores
 * the data object and only records that parsing was reached.
 */
#include "qvACCDeviceLoginRequest.h"

#include "qvACCDeviceFingerprint.h"

namespace qvACC {

namespace {

const AccountCall kCall{"device_login", "DeviceLoginRequest", 2, true, nullptr, DataCheck::Present, nullptr};

}  // namespace

struct DeviceLoginRequest::Impl : AccountRequest {
    Impl(APIToken token, Device device) : AccountRequest(kCall, std::move(token)), device(std::move(device)) {}

    void addFields(AccountForm& form) const override {
        form.addDeviceID(device.id());
        form.add("password", device.password().text());
        form.add("device_hash", deviceFingerprint());
    }
    qvAPI::StatusCode parseData(const yajl_val_s*) override {
        // Set whenever parsing is reached, which under Present needs a data object, even an empty
        // one.
        loggedIn = true;
        return qvAPI::kStatusSuccess;
    }

    const Device device;
    bool loggedIn = false;
};

DeviceLoginRequest::DeviceLoginRequest(APIToken token, Device device)
    : AccountRequestHandle(std::make_shared<Impl>(std::move(token), std::move(device))) {}

bool DeviceLoginRequest::isLoggedIn() const { return as<Impl>().loggedIn; }
// The token from the reply's cookie, not the one the request was built with.
const APIToken& DeviceLoginRequest::apiToken() const { return replyToken(); }

}  // namespace qvACC
