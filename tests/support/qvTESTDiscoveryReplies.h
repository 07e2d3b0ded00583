#pragma once
// Replies of the web API's region list ("/v2/geo_list") and server discovery
// ("/v2/discover.json") for the HTTPS stand-in, built from the shapes those calls read.
//
// Values are raw JSON texts, so a test can put any type or number in any place; an empty
// text leaves the key out. jsonString() makes a JSON string of any bytes.
//
//     qvTEST::DiscoveryReply reply;                        // one server, 1194/udp and 443/tcp
//     reply.ips[0].udpPorts = "[0, 1, 65535]";
//     reply.config = "";                                   // no cipher settings
//     server.setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(reply.json()));
#include <string>
#include <utility>
#include <vector>

#include "qvTESTHttpStandIn.h"

namespace qvTEST {

inline constexpr char kDiscoveryPath[] = "/v2/discover.json";
inline constexpr char kGeoListPath[] = "/v2/geo_list";
inline constexpr long long kDiscoveryServerTime = 1700000000;  // "current_time" of a default reply

// A JSON string literal holding the bytes (quotes, backslashes and control bytes escaped).
std::string jsonString(const std::string& text);
// {"country_code": <code>, "state_code": <state>}
std::string jsonGeo(const std::string& countryCode, const std::string& stateCode = "");
// {"openvpn": {"cipher": ..., "auth": ..., "tls-cipher": ..., "tls-version-min": ...}}; a
// value of "(absent)" leaves its key out.
std::string jsonCipherConfig(const std::string& cipher, const std::string& auth, const std::string& tlsCipher,
                             const std::string& tlsVersionMin);

// One element of "ips".
struct DiscoveryServer {
    std::string ip = "\"10.9.0.1\"";
    std::string udpPorts = "[1194]";
    std::string ports = "[443]";
    std::string geo = jsonGeo("DE");
    std::string expiryTime;
    std::string json() const;
};

struct DiscoveryReply {
    std::string returnCode = R"({"0": "OK"})";
    std::string currentTime = std::to_string(kDiscoveryServerTime);
    std::string requesterGeo = jsonGeo("NL");
    std::string ips;  // raw "ips" value when not empty; else the servers below
    std::vector<DiscoveryServer> servers = {DiscoveryServer()};
    bool withIps = true;
    std::string config = jsonCipherConfig("AES-256-CBC", "SHA256", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384", "1.2");
    // The whole reply; "data" holds the members above.
    std::string json() const;
};

// {"return_code": {"0": "OK"}, "data": {"geos": [{"country_code": c, "country": n}, ...]}}
std::string geoListReply(const std::vector<std::pair<std::string, std::string>>& regions);

// A 200 answer with the body as JSON.
HttpReply jsonReply(const std::string& body, int status = 200);

}  // namespace qvTEST
