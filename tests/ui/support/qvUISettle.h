#pragma once
// qvTEST::settle: the GUI thread's events processed until a condition holds, for requests that
// finish on pool threads and post their completion back (Qt only, no ui/ folder).
#include <QCoreApplication>

#include <functional>

#include "qvTESTEventually.h"

namespace qvTEST {

// Processes events until the condition holds (requests finish on pool threads and post back).
inline bool settle(const std::function<bool()>& condition) {
    return eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

}  // namespace qvTEST
