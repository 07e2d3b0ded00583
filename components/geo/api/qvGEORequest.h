#pragma once
// qvGEO::Request: the list of regions a user can choose from, from the web API.
//
//     POST <current API host>/v2/geo_list        multipart form, parts sorted by name:
//         device_id   the SHA-1 hex digest of the device id (the caller's)
//         locale      the client's locale
//     headers: the client headers of every web-API call, "Accept: application/json", and
//     "Host" naming the default API host (also when the current host is an address).
//     No session cookie is sent or read.
//
//     reply: { "return_code": {"0": ...},
//              "data": { "geos": [ { "country_code": "DE", "country": "Germany" }, ... ] } }
//
// The list keeps the reply's order; repeated codes stay. An element without both texts is
// skipped with a WARN; "data" missing or empty, or "geos" not an array, gives status 2 and no
// regions. Logger "geo".
//
// Threads: made on the GUI thread, performed on a pool thread (qvAPI::RequestTask), read on
// the GUI thread after the task's completion; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "qvAPIRequest.h"
#include "qvGEORegion.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvGEO {

class Request {
public:
    Request(const std::string& locale, const std::string& deviceId);

    // Blocking: sends the request and reads the reply.
    void perform();
    std::vector<RegionPtr>& regions();
    // Status, HTTP status, CONNECT status and network code of the last perform.
    qvAPI::Request& request();
    void setTask(qvCOR::AsyncTask* task);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvGEO
