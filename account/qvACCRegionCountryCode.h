#pragma once
// qvACC::RegionCountryCode: the chosen region's code ("ZZ" for the optimized region, empty for
// the automatic choice). Written only inside an account: it has no type name.
#include "qvACCTextValue.h"

namespace qvACC {

class RegionCountryCode : public TextValue<RegionCountryCode> {
public:
    using TextValue<RegionCountryCode>::TextValue;
};

}  // namespace qvACC
