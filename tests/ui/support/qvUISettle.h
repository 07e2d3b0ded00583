#pragma once
// qvTEST::settle: the GUI thread's events processed until a condition holds, for requests that
// finish on pool threads and post their completion back; qvTEST::postedWorkRan: until what was
// posted to the GUI thread before the call has run, for checks that something did not happen
// (Qt only, no ui/ folder).
#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <memory>

#include "qvTESTEventually.h"

namespace qvTEST {

// Processes events until the condition holds (requests finish on pool threads and post back).
inline bool settle(const std::function<bool()>& condition) {
    return eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// Processes events until the work posted to the GUI thread (queued calls, from any thread)
// before this call has run: posted events run in the order they were posted, so a marker posted
// now runs after all of it. False when it has not run within the time-out. GUI thread only.
inline bool postedWorkRan() {
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return settle([ran] { return *ran; });
}

}  // namespace qvTEST
