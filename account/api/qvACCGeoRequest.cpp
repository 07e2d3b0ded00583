/*
 * Runs "geo_lookup" with only the session token and copies the reply's "geo" object into the
 * GeoInfo that geo() returns.
 */
#include "qvACCGeoRequest.h"

#include "qvCORLog.h"

namespace qvACC {

namespace {

const AccountCall kCall{"geo_lookup", "GeoRequest", 2, true, "GeoRequest", DataCheck::NonEmpty, nullptr};

}  // namespace

struct GeoRequest::Impl : AccountRequest {
    explicit Impl(APIToken token) : AccountRequest(kCall, std::move(token)) {}

    qvAPI::StatusCode parseData(const yajl_val_s* data) override {
        const yajl_val_s* place = reply::nonEmptyObject(data, "geo");
        if (place == nullptr) {
            QV_LOG_ERROR("account", "Invalid response. Geo object could not be found or is empty.");
            return qvAPI::kStatusBadReply;
        }
        // Pairs each JSON key with the GeoInfo field it fills, so one loop serves all six texts. A
        // missing or non-text key leaves its field unchanged.
        const std::pair<const char*, std::string*> texts[] = {
            {"country_code", &geo.countryCode}, {"country_name", &geo.countryName}, {"continent_code", &geo.continentCode},
            {"region_name", &geo.regionName},   {"city_name", &geo.cityName},       {"ip", &geo.ip},
        };
        for (const auto& text : texts) reply::text(place, text.first, *text.second);
        // Coordinates go through real, which leaves the field at its old value unless yajl could
        // read the number as a double.
        reply::real(place, "latitude", geo.latitude);
        reply::real(place, "longitude", geo.longitude);
        return qvAPI::kStatusSuccess;
    }

    GeoInfo geo;
};

GeoRequest::GeoRequest(APIToken token) : AccountRequestHandle(std::make_shared<Impl>(std::move(token))) {}

const GeoInfo& GeoRequest::geo() const { return as<Impl>().geo; }

}  // namespace qvACC
