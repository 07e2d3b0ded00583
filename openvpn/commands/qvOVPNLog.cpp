#include "qvOVPNLog.h"

#include "qvCORLog.h"
#include "qvCORUidLogLimit.h"

namespace qvOVPN {

void log(const Model::Log::Line& line) {
    using namespace Model::Log;
    // OpenVPN's own, whoever started it: anyone who reaches its port can make it talk.
    const qvCOR::UidLogLimit::Scope openVPN(qvCOR::UidLogLimit::kOpenVPN, qvCOR::UidLogLimit::Scope::currentLimit());
    if (line.hasFlag(Fatal)) {
        QV_LOG_FATAL(kOpenVPNLogger, line.message);
    } else if (line.hasFlag(NonFatal)) {
        QV_LOG_ERROR(kOpenVPNLogger, line.message);
    } else if (line.hasFlag(Info)) {
        QV_LOG_INFO(kOpenVPNLogger, line.message);
    } else if (line.hasFlag(Warning)) {
        QV_LOG_WARN(kOpenVPNLogger, line.message);
    } else {
        QV_LOG_DEBUG(kOpenVPNLogger, line.message);
    }
}

}  // namespace qvOVPN
