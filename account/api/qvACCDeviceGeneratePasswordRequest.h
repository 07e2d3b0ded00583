#pragma once
// qvACC::DeviceGeneratePasswordRequest ("device_generate_password"): a new device password
// for a known device id. Field "device_id"; the reply's "data" must hold a non-empty
// "device_password" text.
#include "qvACCAccountRequest.h"
#include "qvACCPassword.h"

namespace qvACC {

class DeviceGeneratePasswordRequest : public AccountRequestHandle {
public:
    DeviceGeneratePasswordRequest(APIToken token, DeviceID id);

    const Password& devicePassword() const;
    const APIToken& apiToken() const;

    struct Impl;
};

}  // namespace qvACC
