#pragma once
// qvUI::UsagePoll: the schedule the two account pollers share (qvUI::BandwidthController and
// qvUI::FeatureController), and the program-wide usage refresh interval.
//
// Schedule. Every restart draws a new delay around a base, in seconds:
//
//     base  = 90 right after a network error, else the poll interval
//     q     = trunc(trunc(base * 0.07) / 10)
//     delay = base - 5q + 10q * r / 32767       (r: the runtime's rand(), 0..32767)
//
// so bases below 143 s carry no spread at all (60 -> 60000 ms, 142 -> 142000 ms), 143 s gives
// 138 to 148 s and 3600 s gives 3475 to 3725 s. The timer is started only by restart(); a
// network error re-arms it on the 90 s base without sending at once.
//
// The interval. The web API sends the refresh in seconds as a 64-bit number and it reaches the
// timer as an int of milliseconds: a value of 0 or less would poll without pause and a huge one
// would overflow. So every interval taken from the server passes refreshSeconds(): 0 or less
// becomes the 60 s default, more than a day becomes a day. A poller starts at 60 s, and an
// interval below 1 keeps its timer stopped.
//
// Outcome of a finished request (classify): a transfer failure or a failed status other than
// an API error is a network error; an API error whose first error is a session error (20, 21,
// 3304) is an invalid session; an API error without any error record is ignored.
//
// Threads: GUI thread, except the network-error flag, which the request's completion sets on
// a pool thread (atomic, no lock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvAPIError.h"
#include "qvUIOneShotTimer.h"

namespace qvUI {

// The program-wide refresh interval of the usage and feature polls, in seconds: 60 until a
// usage report sets it (through refreshSeconds). GUI thread.
int usageRefreshSeconds();
void setUsageRefreshSeconds(int64_t fromServer);

class UsagePoll {
public:
    static constexpr int kDefaultSeconds = 60;
    static constexpr int kMaxSeconds = 86400;
    static constexpr int kNetworkErrorSeconds = 90;
    static constexpr int kRandMax = 32767;

    enum class Outcome { Success, InvalidSession, APIError, NetworkError };

    // What tests replace: the timer and the random draw (empty: a QTimer and rand()).
    struct Seams {
        std::unique_ptr<OneShotTimer> timer;
        std::function<int()> random;
    };

    // logText: the DEBUG line before the delay ("Bandwidth usages - Random Start timer:").
    UsagePoll(const char* logText, Seams seams);

    // The server's interval made safe for the timer.
    static int refreshSeconds(int64_t fromServer);
    // The delay in milliseconds for a base in seconds and a draw r in 0..32767.
    static int delayMs(int baseSeconds, int r);
    static Outcome classify(int networkCode, qvAPI::StatusCode status, const std::vector<qvAPI::Error>& errors);
    static bool isSessionError(int32_t code) { return code == 20 || code == 21 || code == 3304; }

    void setInterval(int seconds);
    int interval() const { return interval_; }
    // Stops the timer, re-arms it (on the network-error base after an error, else on the
    // interval when it is at least 1) with onTimeout to run then, clears the flag and returns
    // whether the caller may send now (false right after a network error).
    bool restart(const OneShotTimer::Callback& onTimeout);
    void stop();
    bool isActive() const;
    void setNetworkError(bool error) { networkError_ = error; }
    bool networkError() const { return networkError_; }

private:
    const char* logText_;
    std::unique_ptr<OneShotTimer> timer_;
    std::function<int()> random_;
    int interval_ = kDefaultSeconds;
    std::atomic<bool> networkError_{false};
};

}  // namespace qvUI
