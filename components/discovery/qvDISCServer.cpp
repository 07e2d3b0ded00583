#include "qvDISCServer.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace qvDISC {
namespace {

const Time kEpoch(boost::gregorian::date(1970, 1, 1));
// Seconds from the epoch to 9999-12-31 23:59:59, the last second of the time type.
const int64_t kLastSecond = (Time(boost::gregorian::date(9999, 12, 31), boost::posix_time::hours(23) +
                                  boost::posix_time::minutes(59) + boost::posix_time::seconds(59)) - kEpoch)
                                .total_seconds();

}  // namespace

Time timeFromSeconds(int64_t seconds) {
    if (seconds > kLastSecond) return Time(boost::posix_time::pos_infin);
    if (seconds < 0) return Time(boost::posix_time::not_a_date_time);
    // Days first: one duration of all the seconds would overflow the microsecond count long
    // before the last day.
    return kEpoch + boost::gregorian::days(seconds / 86400) + boost::posix_time::seconds(seconds % 86400);
}

Server::Server(const qvNET::Endpoint& endpoint) : endpoint_(endpoint), expiry_(boost::posix_time::pos_infin) {}

void Server::setGeo(const qvGEO::RegionPtr& geo) { geo_ = *geo; }
void Server::setExpiry(const Time& expiry) { expiry_ = expiry; }

}  // namespace qvDISC
