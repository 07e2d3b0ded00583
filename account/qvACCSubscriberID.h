#pragma once
// qvACC::SubscriberID: the subscriber's id (the e-mail address, UTF-8).
#include "qvACCTextValue.h"

namespace qvACC {

class SubscriberID : public TextValue<SubscriberID> {
public:
    using TextValue<SubscriberID>::TextValue;
};

}  // namespace qvACC
