/*
 * Performs the discovery call and turns its JSON reply into a list of servers. Request is a handle
 * whose Impl owns a DiscoveryRequest, and that class supplies the endpoint, the POST form and the
 * reply parser to the qvAPI::Request base, whose perform() runs the exchange. operator() holds the
 * two regions only for the length of one run. parseJSONBodyData runs four steps that stop at the
 * first failure. The time read in the first step is the reference the ips step uses to drop
 * expired servers, and servers is replaced only when the ips step completes.
 */
#include "qvDISCRequest.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <limits>

#include "qvAPIHosts.h"
#include "qvAPIReplyData.h"
#include "qvCORLog.h"
#include "qvDISCCipherSettingsWriter.h"
#include "qvNETHttpPostRequest.h"
#include "qvNETIPv4Address.h"

namespace qvDISC {
namespace {

constexpr char kPrefix[] = "DiscoveryRequest: ";
constexpr char kServerPrefix[] = "DiscoveryRequest: extractServer: ";
constexpr unsigned kAPIVersion = 2;
constexpr char kCacheFile[] = "ips.txt";
constexpr int64_t kLowestPort = 1;
constexpr int64_t kHighestPort = 65534;

yajl_val member(yajl_val object, const char* key, yajl_type type) {
    const char* path[] = {key, nullptr};
    return yajl_tree_get(object, path, type);
}

std::string stringMember(yajl_val object, const char* key) {
    const yajl_val value = member(object, key, yajl_t_string);
    return value == nullptr ? std::string() : YAJL_GET_STRING(value);
}

// A number's text for the log: the integer, or the reply's own digits when it is none.
std::string numberText(yajl_val number) {
    if (YAJL_IS_INTEGER(number)) return std::to_string(YAJL_GET_INTEGER(number));
    // u.number.r is the reply's raw number text, so values like 1.5 or 1e3 are logged as written.
    return number->u.number.r != nullptr ? number->u.number.r : "?";
}

// A region of the two codes of an object ({"country_code", "state_code"}).
qvGEO::RegionPtr regionOf(yajl_val object) {
    return std::make_shared<qvGEO::Region>(stringMember(object, "country_code"), stringMember(object, "state_code"));
}

// Seconds from a reply: 0 to the largest 64-bit count less one, else 0 after a WARN.
int64_t extractTime(yajl_val number) {
    if (YAJL_IS_INTEGER(number)) {
        const long long value = YAJL_GET_INTEGER(number);
        // Negative counts and the largest int64_t itself are refused. 0 passes here, but callers
        // read 0 as the failure value, so a reply time of exactly 0 fails as well.
        if (value >= 0 && value < std::numeric_limits<int64_t>::max()) return value;
    }
    QV_LOG_WARN(kLog, "DiscoveryRequest: extractTime: " << numberText(number) << " is out of range.");
    return 0;
}

std::vector<int32_t> extractPorts(yajl_val element, const char* key) {
    std::vector<int32_t> ports;
    const yajl_val list = member(element, key, yajl_t_array);
    if (list == nullptr) return ports;
    for (size_t i = 0; i < list->u.array.len; ++i) {
        const yajl_val port = list->u.array.values[i];
        // Non-numbers are skipped without a WARN. Numbers that are fractional, too long or outside
        // 1..65534 are logged and skipped; for example, 0 and 65535 are both logged.
        if (!YAJL_IS_NUMBER(port)) continue;
        if (YAJL_IS_INTEGER(port) && YAJL_GET_INTEGER(port) >= kLowestPort && YAJL_GET_INTEGER(port) <= kHighestPort) {
            ports.push_back(static_cast<int32_t>(YAJL_GET_INTEGER(port)));
        } else {
            QV_LOG_WARN(kLog, kServerPrefix << "Ignoring out of range port " << numberText(port));
        }
    }
    return ports;
}

class DiscoveryRequest : public qvAPI::Request {
public:
    explicit DiscoveryRequest(std::string serialNumber) : serialNumber_(std::move(serialNumber)) {}

    void operator()(const qvGEO::RegionPtr& source, const qvGEO::RegionPtr& requested) {
        QV_LOG_DEBUG(kLog, "DiscoveryRequest serial=" << serialNumber_);
        // The results of the previous run are cleared first, so after a failed run servers() is
        // empty unless the ips step had completed.
        servers.clear();
        serverTime_ = Time(boost::posix_time::not_a_date_time);
        source_ = source;
        requested_ = requested;
        perform();
        // The regions are read only by buildHttpRequest during perform(), and resetting them drops
        // the references between runs.
        source_.reset();
        requested_.reset();
    }

    qvAPI::EndpointPtr endpoint() const override {
        return qvAPI::Endpoint::forVersion(kAPIVersion)->append("discover.json");
    }
    std::string name() const override { return "ServerDiscovery"; }

    qvNET::HttpRequestPtr buildHttpRequest() override {
        auto request = std::make_shared<qvNET::HttpPostRequest>();
        prepareHttpRequest(*request);
        request->setHeader("Accept", "application/json");
        request->setHeader("Host", qvAPI::defaultHost());
        request->addField("serial_no", serialNumber_);
        if (source_) request->addField("source_geo", qvDISC::Request::geoParameter(*source_));
        if (requested_) request->addField("requested_geo", qvDISC::Request::geoParameter(*requested_));
        request->addField("want_udp", "true");
        return request;
    }

    bool expectsJSON() const override { return true; }
    bool hasBodyData() const override { return true; }

    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree& reply) override {
        QV_LOG_INFO(kLog, "DiscoveryRequest::parseJSONBodyData");
        const yajl_val data = qvAPI::replyData(reply, kLog);
        if (data == nullptr) return qvAPI::kStatusBadReply;
        // Order matters here. && stops at the first failing step, and extractServers compares
        // expiry times with serverTime_, which extractCurrentTime sets.
        const bool ok = extractCurrentTime(data) && extractRequesterGeo(data) && extractServers(data) &&
                        CipherSettingsWriter::extractOVPNCipherConfig(data, CipherSettingsWriter::defaultPath());
        return ok ? qvAPI::kStatusSuccess : qvAPI::kStatusBadReply;
    }

    ServerList servers;

private:
    bool extractCurrentTime(yajl_val data) {
        const yajl_val value = member(data, "current_time", yajl_t_number);
        if (value == nullptr) {
            QV_LOG_WARN(kLog, kPrefix << "Could not find " << "current_time");
            return false;
        }
        const int64_t seconds = extractTime(value);
        // extractTime returns 0 for an out-of-range value, so 0 doubles as the failure marker, and
        // serverTime_ then stays not-a-date-time.
        if (seconds == 0) return false;
        serverTime_ = timeFromSeconds(seconds);
        return true;
    }

    bool extractRequesterGeo(yajl_val data) {
        const yajl_val geo = member(data, "requester_geo", yajl_t_object);
        if (geo == nullptr) {
            QV_LOG_WARN(kLog, kPrefix << "Could not find " << "requester_geo");
            return false;
        }
        // The region is built only to check that a code is present; it is not stored.
        if (!regionOf(geo)->hasCodes()) {
            QV_LOG_WARN(kLog, kPrefix << "Could not find any subkeys of " << "requester_geo");
            return false;
        }
        return true;
    }

    bool extractServers(yajl_val data) {
        const yajl_val ips = member(data, "ips", yajl_t_array);
        if (ips == nullptr) {
            QV_LOG_WARN(kLog, kPrefix << "Could not find " << "ips");
            return false;
        }
        std::vector<std::string> addresses;
        ServerList found;
        for (size_t i = 0; i < ips->u.array.len; ++i) extractServer(ips->u.array.values[i], addresses, found);
        QV_LOG_INFO(kLog, kPrefix << "extractServers: Found " << found.size() << " unique endpoints.");
        QV_LOG_INFO(kLog, "Saving IPs to discovery cache.");
        // The cache gets every parsed address even when no server was found, and it is written
        // before servers is replaced.
        qvAPI::saveCachedAddresses(kCacheFile, addresses, addresses.size());
        servers = std::move(found);
        return true;
    }

    // One "ips" element: its address joins the cache once it parsed; its servers join the
    // list unless the element is rejected.
    void extractServer(yajl_val element, std::vector<std::string>& addresses, ServerList& found) {
        const yajl_val ip = member(element, "ip", yajl_t_string);
        if (ip == nullptr) {
            QV_LOG_WARN(kLog, kServerPrefix << "Could not find " << "ip");
            return;
        }
        const qvNET::IPv4Address address = qvNET::IPv4Address::fromString(YAJL_GET_STRING(ip));
        // fromString's result is compared with kIPv4AnyAddress. An element whose ip gives that
        // value is skipped and left out of the cache.
        if (address == qvNET::kIPv4AnyAddress) {
            QV_LOG_WARN(kLog, "Invalid IP received: " << YAJL_GET_STRING(ip));
            return;
        }
        // The address joins the cache here, before ports, geo and expiry are checked, so a later
        // rejection still leaves it cached.
        addresses.push_back(address.toString());

        const std::vector<int32_t> tcpPorts = extractPorts(element, "ports");
        const std::vector<int32_t> udpPorts = extractPorts(element, "udp_ports");
        if (tcpPorts.empty() && udpPorts.empty()) {
            QV_LOG_WARN(kLog, kServerPrefix << "Could not find " << "ports" << " and " << "udp_ports");
            return;
        }
        const yajl_val geo = member(element, "geo", yajl_t_object);
        if (geo == nullptr) {
            QV_LOG_WARN(kLog, kServerPrefix << "Could not find " << "geo");
            return;
        }
        const qvGEO::RegionPtr region = regionOf(geo);
        if (!region->hasCodes()) {
            QV_LOG_WARN(kLog, kServerPrefix << "Could not find any subkeys of " << "geo");
            return;
        }
        int64_t expirySeconds = 0;
        const yajl_val expiry = member(element, "expiry_time", yajl_t_number);
        if (expiry != nullptr) {
            // An out-of-range expiry becomes 0, the epoch, which is earlier than any accepted
            // current_time; for example, an expiry_time of -5 drops the element. A count beyond
            // 9999-12-31 becomes positive infinity and is kept.
            expirySeconds = extractTime(expiry);
            const Time expiryTime = timeFromSeconds(expirySeconds);
            // The comparison is strictly earlier. An expiry of 1700000000 with a current_time of
            // 1700000000 is kept, while 1699999999 is dropped.
            if (expiryTime < serverTime_) {
                QV_LOG_WARN(kLog, kServerPrefix << "Server " << address.toString() << " is already expired"
                                                   << " (expiry time: " << boost::posix_time::to_simple_string(expiryTime)
                                                   << "," << " server time: "
                                                   << boost::posix_time::to_simple_string(serverTime_) << ")");
                return;
            }
        }
        const auto add = [&](int32_t port, int32_t protocol) {
            auto server = std::make_shared<Server>(qvNET::Endpoint(address, port, protocol));
            server->setGeo(region);
            // expirySeconds is still 0 here only when no expiry_time was given, since an explicit
            // 0 was dropped above. The server then keeps the never-expiring time set by its
            // constructor.
            if (expirySeconds != 0) server->setExpiry(timeFromSeconds(expirySeconds));
            found.push_back(std::move(server));
        };
        // UDP endpoints are added before TCP ones, each in array order. For example, udp [1194]
        // with tcp [443, 80] gives 1194/UDP, 443/TCP, 80/TCP.
        for (const int32_t port : udpPorts) add(port, qvNET::Endpoint::kProtocolUDP);
        for (const int32_t port : tcpPorts) add(port, qvNET::Endpoint::kProtocolTCP);
    }

    std::string serialNumber_;
    qvGEO::RegionPtr source_;
    qvGEO::RegionPtr requested_;
    Time serverTime_{boost::posix_time::not_a_date_time};
};

}  // namespace

struct Request::Impl {
    // serialNumber is kept beside the DiscoveryRequest, which holds its own copy.
    explicit Impl(const std::string& serial) : serialNumber(serial), discovery(std::make_shared<DiscoveryRequest>(serial)) {}

    std::string serialNumber;
    std::shared_ptr<DiscoveryRequest> discovery;
};

// impl_ is shared, so copies of a Request drive and read the same DiscoveryRequest.
Request::Request(const std::string& serialNumber) : impl_(std::make_shared<Impl>(serialNumber)) {}

void Request::operator()(const qvGEO::RegionPtr& source, const qvGEO::RegionPtr& requested) {
    (*impl_->discovery)(source, requested);
}

// Returns the list itself rather than a copy, so the next run clears and refills what the caller
// sees.
const ServerList& Request::servers() const { return impl_->discovery->servers; }
void Request::setTask(qvCOR::AsyncTask* task) { impl_->discovery->setTask(task); }
qvAPI::Request& Request::request() { return *impl_->discovery; }

std::string Request::geoParameter(const qvGEO::Region& region) {
    // Builds four quoted fields with no escaping. For example, region DE with an empty state code,
    // an empty fourth code and the name Germany gives "DE","","","Germany".
    return "\"" + region.countryCode() + "\",\"" + region.stateCode() + "\",\"" + region.fourthCode() + "\",\"" +
           region.name() + "\"";
}

}  // namespace qvDISC
