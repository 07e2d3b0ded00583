/*
 * Picks a log4cxx level from the first flag set, checked from most to least severe. A line flagged
 * "FI" goes out as FATAL, and one with none of them goes to DEBUG.
 */
#include "qvOVPNLog.h"

#include "qvCORLog.h"

namespace qvOVPN {

void log(const Model::Log::Line& line) {
    using namespace Model::Log;
    const log4cxx::LevelPtr& level = line.hasFlag(Fatal)      ? log4cxx::Level::getFatal()
                                     : line.hasFlag(NonFatal) ? log4cxx::Level::getError()
                                     : line.hasFlag(Info)     ? log4cxx::Level::getInfo()
                                     : line.hasFlag(Warning)  ? log4cxx::Level::getWarn()
                                                              : log4cxx::Level::getDebug();
    qvCOR::logAlike(kOpenVPNLogger, level, line.message);
}

}  // namespace qvOVPN
