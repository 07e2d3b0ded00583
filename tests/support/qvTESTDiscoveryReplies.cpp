#include "qvTESTDiscoveryReplies.h"

#include <cstdio>

namespace qvTEST {
namespace {

// jsonCipherConfig compares each value against this marker to omit its key; any other value, even
// an empty one, is written as a JSON string.
constexpr char kAbsent[] = "(absent)";

void addMember(std::string& object, const char* key, const std::string& value) {
    // An empty value leaves the key out entirely; this is how a test drops a member from a reply.
    if (value.empty()) return;
    // A size above 1 means a member already follows the opening brace, so the comma goes before
    // the new one: "{" plus ip gives {"ip": ..., and ports then adds , "ports": ...
    object += std::string(object.size() > 1 ? ", " : "") + jsonString(key) + ": " + value;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonGeo(const std::string& countryCode, const std::string& stateCode) {
    return "{\"country_code\": " + jsonString(countryCode) + ", \"state_code\": " + jsonString(stateCode) + "}";
}

std::string jsonCipherConfig(const std::string& cipher, const std::string& auth, const std::string& tlsCipher,
                             const std::string& tlsVersionMin) {
    std::string openvpn = "{";
    const std::pair<const char*, const std::string*> values[] = {
        {"cipher", &cipher}, {"auth", &auth}, {"tls-cipher", &tlsCipher}, {"tls-version-min", &tlsVersionMin}};
    for (const auto& value : values) {
        // jsonString never returns an empty text, so addMember always writes these values; only
        // the marker drops a key.
        if (*value.second != kAbsent) addMember(openvpn, value.first, jsonString(*value.second));
    }
    // The first closing brace ends the "openvpn" object opened above, and the second ends the
    // outer object.
    return "{\"openvpn\": " + openvpn + "}}";
}

std::string DiscoveryServer::json() const {
    std::string object = "{";
    addMember(object, "ip", ip);
    addMember(object, "udp_ports", udpPorts);
    addMember(object, "ports", ports);
    addMember(object, "geo", geo);
    addMember(object, "expiry_time", expiryTime);
    return object + "}";
}

std::string DiscoveryReply::json() const {
    std::string list = ips;
    // A non-empty ips replaces the servers list verbatim, so a test can send any raw JSON there.
    if (list.empty()) {
        list = "[";
        for (const DiscoveryServer& server : servers) list += (list.size() > 1 ? ", " : "") + server.json();
        list += "]";
    }
    std::string data = "{";
    addMember(data, "current_time", currentTime);
    addMember(data, "requester_geo", requesterGeo);
    // When withIps is false the key is omitted, whatever ips or servers hold.
    if (withIps) addMember(data, "ips", list);
    addMember(data, "config", config);
    data += "}";
    return "{\"return_code\": " + returnCode + ", \"data\": " + data + "}";
}

std::string geoListReply(const std::vector<std::pair<std::string, std::string>>& regions) {
    std::string list = "[";
    for (const auto& region : regions) {
        list += (list.size() > 1 ? ", " : "") + std::string("{\"country_code\": ") + jsonString(region.first) +
                ", \"country\": " + jsonString(region.second) + "}";
    }
    return R"({"return_code": {"0": "OK"}, "data": {"geos": )" + list + "]}}";
}

HttpReply jsonReply(const std::string& body, int status) {
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

}  // namespace qvTEST
