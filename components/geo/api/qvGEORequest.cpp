/*
 * Fetches the list of regions from the web API's geo_list endpoint. A private ListRequest
 * overrides the qvAPI::Request hooks for the endpoint, the HTTP request and the JSON body, and
 * collects the parsed regions in its public vector. Request owns one ListRequest through Impl and
 * forwards perform, setTask and its accessors to it, so regions reads the vector the last parse
 * filled.
 */
#include "qvGEORequest.h"

#include "qvAPIHosts.h"
#include "qvAPIReplyData.h"
#include "qvCORLog.h"
#include "qvNETHttpPostRequest.h"

namespace qvGEO {
namespace {

constexpr unsigned kAPIVersion = 2;

class ListRequest : public qvAPI::Request {
public:
    ListRequest(std::string locale, std::string deviceId) : locale_(std::move(locale)), deviceId_(std::move(deviceId)) {}

    qvAPI::EndpointPtr endpoint() const override { return qvAPI::Endpoint::forVersion(kAPIVersion)->append("geo_list"); }
    std::string name() const override { return "GEOListRequest"; }

    qvNET::HttpRequestPtr buildHttpRequest() override {
        auto request = std::make_shared<qvNET::HttpPostRequest>();
        // The common client headers go in first; the headers and form fields of this call are
        // added after them.
        prepareHttpRequest(*request);
        request->setHeader("Accept", "application/json");
        request->setHeader("Host", qvAPI::defaultHost());
        request->addField("locale", locale_);
        request->addField("device_id", deviceId_);
        return request;
    }

    bool expectsJSON() const override { return true; }
    bool hasBodyData() const override { return true; }

    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree& reply) override {
        // A null data value gives a bad-reply status and leaves regions as it was.
        const yajl_val data = qvAPI::replyData(reply, kLog);
        if (data == nullptr) return qvAPI::kStatusBadReply;
        const char* geosPath[] = {"geos", nullptr};
        // Because the type is given as yajl_t_array, a "geos" value of any other type also comes
        // back null.
        const yajl_val geos = yajl_tree_get(data, geosPath, yajl_t_array);
        if (geos == nullptr) return qvAPI::kStatusBadReply;
        extractGeosList(geos);
        return qvAPI::kStatusSuccess;
    }

    std::vector<RegionPtr> regions;

private:
    void extractGeosList(yajl_val geos) {
        for (size_t i = 0; i < geos->u.array.len; ++i) extractGeoList(geos->u.array.values[i]);
        QV_LOG_DEBUG(kLog, "GeoRequest: extractGeoList: Found " << regions.size() << " unique endpoints.");
    }

    void extractGeoList(yajl_val element) {
        const char* codePath[] = {"country_code", nullptr};
        const char* namePath[] = {"country", nullptr};
        const yajl_val code = yajl_tree_get(element, codePath, yajl_t_string);
        // A missing or non-string field skips only this element; later elements are still read.
        if (code == nullptr) {
            QV_LOG_WARN(kLog, "extractGeoList: extractServer: Could not find " << "country_code");
            return;
        }
        const yajl_val name = yajl_tree_get(element, namePath, yajl_t_string);
        if (name == nullptr) {
            QV_LOG_WARN(kLog, "extractGeoList: extractServer: Could not find " << "country");
            return;
        }
        // The country code comes first and the display name second; the state and fourth codes
        // stay empty.
        regions.push_back(std::make_shared<Region>(YAJL_GET_STRING(code), YAJL_GET_STRING(name), "", ""));
    }

    std::string locale_;
    std::string deviceId_;
};

}  // namespace

struct Request::Impl {
    // Members are initialized in declaration order (locale, deviceId, list), so both texts are
    // copied before they are moved into the ListRequest.
    Impl(std::string localeText, std::string device)
        : locale(localeText), deviceId(device), list(std::make_shared<ListRequest>(std::move(localeText), std::move(device))) {}

    std::string locale;
    std::string deviceId;
    std::shared_ptr<ListRequest> list;
};

// A shared Impl makes copies of a Request share one ListRequest and one list of regions.
Request::Request(const std::string& locale, const std::string& deviceId) : impl_(std::make_shared<Impl>(locale, deviceId)) {}

void Request::perform() { impl_->list->perform(); }
// A reference into the ListRequest's vector, valid while any Request sharing this Impl lives.
std::vector<RegionPtr>& Request::regions() { return impl_->list->regions; }
qvAPI::Request& Request::request() { return *impl_->list; }
void Request::setTask(qvCOR::AsyncTask* task) { impl_->list->setTask(task); }

}  // namespace qvGEO
