#pragma once
// qvACC::APIToken: the web-API session token of an account; copied into each account request.
#include "qvACCTextValue.h"

namespace qvACC {

class APIToken : public TextValue<APIToken> {
public:
    using TextValue<APIToken>::TextValue;
};

}  // namespace qvACC
