#pragma once
// qvCOR::logAndContinue: the boundary where an exception must go no further (a worker
// thread's loop, a slot raised for a caller that must not fail, a handler of a peer's input).
// Runs `work`; whatever it throws is logged on the component's logger and swallowed:
//
//     <what>: <the exception's text>     for a std::exception
//     <what>.                            for anything else
//
// at ERROR, or at the level given. Returns true when `work` returned, false when it threw.
// Interruption of a boost thread is an exception too: code that must let it through catches it
// before calling this.
#include <exception>
#include <string>
#include <utility>

#include "qvCORLog.h"

namespace qvCOR {

template <class Work>
bool logAndContinue(const char* logger, const std::string& what, Work&& work,
                    const log4cxx::LevelPtr& level = log4cxx::Level::getError()) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        QV_LOG(logger, level, what << ": " << error.what());
    } catch (...) {
        QV_LOG(logger, level, what << ".");
    }
    return false;
}

}  // namespace qvCOR
