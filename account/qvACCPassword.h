#pragma once
// qvACC::Password: the device password issued for this machine; a secret: never logged.
#include "qvACCTextValue.h"

namespace qvACC {

class Password : public TextValue<Password> {
public:
    using TextValue<Password>::TextValue;
};

}  // namespace qvACC
