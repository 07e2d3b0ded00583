#pragma once
// qvDISC::Request: server discovery, the web-API call made before every connection attempt.
//
//     POST <current API host>/v2/discover.json      multipart form, parts sorted by name:
//         requested_geo  the requested region in geo format (only for a non-null region)
//         serial_no      the SHA-1 hex digest of the device id (the caller's)
//         source_geo     the source region in geo format (only for a non-null region)
//         want_udp       "true"
//     headers: the client headers of every web-API call, "Accept: application/json", and
//     "Host" naming the default API host (also when the current host is an address).
//     No session cookie is sent or read.
//
//     geo format: "<country code>","<state code>","<fourth code>","<name>"   (no escaping)
//
//     reply: { "return_code": {"0": ...}, "data": {
//        "current_time": 1700000000,                                  required, not 0
//        "requester_geo": {"country_code": "DE", "state_code": ""},   required, a code set
//        "ips": [ { "ip": "10.1.2.3",                                 required (may be [])
//                   "udp_ports": [1194], "ports": [443],              one port at least
//                   "geo": {"country_code": "DE", "state_code": ""},  a code set
//                   "expiry_time": 1700003600 }, ... ],               optional
//        "config": { "openvpn": {...} } } }                           qvDISCCipherSettingsWriter.h
//
// Steps, in order, stopping at the first that fails (status 2); what a step stored stays:
//   1 current_time  2 requester_geo  3 ips (servers, and the address cache "ips.txt")
//   4 config (the cipher settings file).
// A JSON value of another type than the one above counts as absent; numbers are signed
// 64-bit integers (a fraction, an exponent or more digits read as out of range). Times are
// whole seconds since 1970 held as 64-bit counts.
//
// Servers: per "ips" element, one server per port, every UDP port (protocol 17) in array
// order first, then every TCP port (6); ports 1 to 65534; an element whose expiry is earlier
// than "current_time" is dropped (equal is kept). A rejected element is skipped with a WARN.
// "ips.txt" (scrambled, qvAPIHosts.h) gets the dotted text of every element's address that
// parsed, in reply order, also of elements that gave no server; never the raw "ip" text.
//
// Logger "discovery". Threads: made on the GUI thread, run on a pool thread by
// qvDISC::RequestTask, read on the GUI thread after the task's completion; one thread at a
// time.
#include <memory>
#include <string>

#include "qvAPIRequest.h"
#include "qvDISCServer.h"
#include "qvGEORegion.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvDISC {

class Request {
public:
    explicit Request(const std::string& serialNumber);

    // One discovery on the calling thread; returns when the reply has been handled.
    void operator()(const qvGEO::RegionPtr& source, const qvGEO::RegionPtr& requested);
    // The servers of the last run, in the order to try them.
    const ServerList& servers() const;
    void setTask(qvCOR::AsyncTask* task);
    // Status, API errors, HTTP and CONNECT status and network code of the last run.
    qvAPI::Request& request();

    // "<country>","<state>","<fourth>","<name>"
    static std::string geoParameter(const qvGEO::Region& region);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvDISC
