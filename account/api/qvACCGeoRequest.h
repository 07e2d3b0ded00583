#pragma once
// qvACC::GeoRequest ("geo_lookup"): where the service places the client's public address.
// No fields. Reply "data" (non-empty):
//
//     { "geo": { "country_code": "DE", "country_name": "...", "continent_code": "EU",
//                "region_name": "...", "city_name": "...", "ip": "...",
//                "latitude": 52.5, "longitude": 13.4 } }
//
// "geo" missing or empty gives status 2; a key missing or of another type leaves its field.
#include "qvACCAccountRequest.h"

namespace qvACC {

struct GeoInfo {
    std::string countryCode;
    std::string countryName;
    std::string continentCode;
    std::string regionName;
    std::string cityName;
    std::string ip;
    double latitude = 0;
    double longitude = 0;
};

class GeoRequest : public AccountRequestHandle {
public:
    explicit GeoRequest(APIToken token);

    const GeoInfo& geo() const;

    struct Impl;
};

}  // namespace qvACC
