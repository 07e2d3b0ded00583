#pragma once
// qvDISC::Server: one VPN endpoint that server discovery returned, with the region it serves
// and the moment it stops being valid. An address offered on three ports is three servers;
// a list of them is in the order the endpoints are to be tried.
//
// Times are boost::posix_time::ptime: microseconds, with the special values not-a-time and
// positive infinity ("never"); a finite time is earlier than both. Replies give whole seconds
// since 1970-01-01 00:00:00 UTC as 64-bit counts (timeFromSeconds).
//
// A plain value: no lock; do not modify one object from two threads at once.
#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "qvGEORegion.h"
#include "qvNETEndpoint.h"

namespace qvDISC {

using Time = boost::posix_time::ptime;

// 1970-01-01 00:00:00 UTC plus the seconds (0 or more). A count beyond the last second the
// time type holds (9999-12-31 23:59:59) gives positive infinity.
Time timeFromSeconds(int64_t seconds);

class Server {
public:
    // The endpoint; an empty region; expiry never.
    explicit Server(const qvNET::Endpoint& endpoint);

    const qvNET::Endpoint& endpoint() const { return endpoint_; }
    const qvGEO::Region& geo() const { return geo_; }
    const Time& expiry() const { return expiry_; }

    // Copies the region (the pointer is never null).
    void setGeo(const qvGEO::RegionPtr& geo);
    void setExpiry(const Time& expiry);

private:
    qvNET::Endpoint endpoint_;
    qvGEO::Region geo_;
    Time expiry_;
};

using ServerPtr = std::shared_ptr<Server>;
using ServerList = std::vector<ServerPtr>;

}  // namespace qvDISC
