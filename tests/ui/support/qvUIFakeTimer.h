#pragma once
// A OneShotTimer for tests: records what it was started with and fires only when told to.
#include <gtest/gtest.h>

#include "qvUIOneShotTimer.h"

namespace qvTEST {

class FakeOneShotTimer : public qvUI::OneShotTimer {
public:
    void start(int ms, const Callback& onTimeout) override {
        active = true;
        interval = ms;
        ++starts;
        callback = onTimeout;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // What Qt does when the time is up: the timer is no longer active, then the callback runs.
    void fire() {
        ASSERT_TRUE(active) << "fired a stopped timer";
        active = false;
        callback();
    }

    bool active = false;
    int interval = -1;
    int starts = 0;
    Callback callback;
};

}  // namespace qvTEST
