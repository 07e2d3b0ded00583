// What the logging library makes on its first use and every thread then shares (qvCORLog.h,
// makeLoggingStatics).
#include <log4cxx/level.h>

#include "qvCORLog.h"

namespace qvCOR {

bool makeLoggingStatics() {
    // The levels: each is a shared object the library makes when it is first asked for, under a
    // guard whose fast path a second thread reads unsynchronised to the sanitizer (the library is
    // not built with it), so two threads asking first at once (two pool threads' first TRACE line)
    // look like a race. Made here, on the main thread before any other thread starts, every
    // thread finds them made.
    for (const auto& level : {::log4cxx::Level::getAll(), ::log4cxx::Level::getTrace(), ::log4cxx::Level::getDebug(),
                              ::log4cxx::Level::getInfo(), ::log4cxx::Level::getWarn(), ::log4cxx::Level::getError(),
                              ::log4cxx::Level::getFatal(), ::log4cxx::Level::getOff()}) {
        if (!level) return false;
    }
    return true;
}

}  // namespace qvCOR
