#pragma once
// qvACC::DeviceID: the device id issued for this machine (requests send only its SHA-1 hex digest).
#include "qvACCTextValue.h"

namespace qvACC {

class DeviceID : public TextValue<DeviceID> {
public:
    using TextValue<DeviceID>::TextValue;
};

}  // namespace qvACC
