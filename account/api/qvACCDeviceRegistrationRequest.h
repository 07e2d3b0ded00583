#pragma once
// qvACC::DeviceRegistrationRequest ("register_device"): registers this computer under the
// signed-in subscriber and receives its device id and password. Fields "client_type" (the
// program's id), "device_hash" (the device fingerprint), "device_name"; the reply's "data"
// must hold non-empty "device_id" and "device_password" texts (status 2 otherwise; the id
// stays when only the password is missing).
#include "qvACCAccountRequest.h"
#include "qvACCPassword.h"

namespace qvACC {

class DeviceRegistrationRequest : public AccountRequestHandle {
public:
    DeviceRegistrationRequest(APIToken token, std::string deviceName);

    const DeviceID& deviceID() const;
    const Password& devicePassword() const;
    const APIToken& apiToken() const;

    struct Impl;
};

}  // namespace qvACC
