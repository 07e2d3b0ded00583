#pragma once
// qvACC::DeviceLoginRequest ("device_login"): checks the device credentials under the API
// token. Fields "device_id", "password" (the device password as issued), "device_hash";
// any "data" object, even an empty one, signs the device in.
#include "qvACCAccountRequest.h"
#include "qvACCDevice.h"

namespace qvACC {

class DeviceLoginRequest : public AccountRequestHandle {
public:
    DeviceLoginRequest(APIToken token, Device device);

    bool isLoggedIn() const;
    const APIToken& apiToken() const;

    struct Impl;
};

}  // namespace qvACC
