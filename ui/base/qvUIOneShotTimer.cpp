/*
 * Wraps a single-shot QTimer, running the most recently given callback when it fires.
 */
#include "qvUIOneShotTimer.h"

namespace qvUI {

QtOneShotTimer::QtOneShotTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTimeout_) onTimeout_();
    });
}

void QtOneShotTimer::start(int ms, const Callback& onTimeout) {
    // Restarting replaces the earlier callback, so only the latest runs.
    onTimeout_ = onTimeout;
    timer_.start(ms);
}

void QtOneShotTimer::stop() { timer_.stop(); }

bool QtOneShotTimer::isActive() const { return timer_.isActive(); }

}  // namespace qvUI
