/*
 * Keeps the poll schedule. A process-wide interval is set from server reports. Each poller holds
 * its own interval, network-error flag and one-shot timer. Callers set the interval, mark network
 * errors from a request's completion and call restart after each outcome. restart picks the base,
 * draws the delay and re-arms the timer.
 */
#include "qvUIUsagePoll.h"

#include <cstdlib>

#include "qvCORLog.h"

namespace qvUI {

namespace {
// Read through usageRefreshSeconds and changed only by setUsageRefreshSeconds, which always clamps
// first.
int gUsageRefreshSeconds = UsagePoll::kDefaultSeconds;
}

int usageRefreshSeconds() { return gUsageRefreshSeconds; }

void setUsageRefreshSeconds(int64_t fromServer) { gUsageRefreshSeconds = UsagePoll::refreshSeconds(fromServer); }

// Empty seams fall back to the real timer and to rand() reduced to 0..32767, the range delayMs
// expects.
UsagePoll::UsagePoll(const char* logText, Seams seams)
    : logText_(logText),
      timer_(seams.timer ? std::move(seams.timer) : std::make_unique<QtOneShotTimer>()),
      random_(seams.random ? std::move(seams.random) : std::function<int()>([] { return std::rand() % (kRandMax + 1); })) {}

int UsagePoll::refreshSeconds(int64_t fromServer) {
    if (fromServer <= 0) return kDefaultSeconds;
    if (fromServer > kMaxSeconds) return kMaxSeconds;
    return static_cast<int>(fromServer);
}

int UsagePoll::delayMs(int baseSeconds, int r) {
    // Base 143: t = trunc(10.01) = 10 and q = 1, so the delay runs from 138000 ms at r = 0 to
    // 148000 ms at r = 32767. Base 142 gives t = 9 and q = 0, so it is exactly 142000 ms.
    const int t = static_cast<int>(baseSeconds * 0.07);
    const int q = t / 10;
    const float share = static_cast<float>(r) / static_cast<float>(kRandMax);
    return static_cast<int>((static_cast<float>(baseSeconds - 5 * q) + static_cast<float>(10 * q) * share) * 1000.0f);
}

UsagePoll::Outcome UsagePoll::classify(int networkCode, qvAPI::StatusCode status,
                                       const std::vector<qvAPI::Error>& errors) {
    if (networkCode != 0) return Outcome::NetworkError;
    if (status == qvAPI::kStatusSuccess) return Outcome::Success;
    if (status != qvAPI::kStatusAPIError) return Outcome::NetworkError;
    // An API error is told by its first record; a reply that names none has nothing to tell.
    if (!errors.empty() && isSessionError(errors.front().code)) return Outcome::InvalidSession;
    return Outcome::APIError;
}

void UsagePoll::setInterval(int seconds) {
    interval_ = seconds;
    if (seconds < 1) timer_->stop();
}

bool UsagePoll::restart(const OneShotTimer::Callback& onTimeout) {
    if (timer_->isActive()) timer_->stop();
    const bool afterError = networkError_;
    // After a network error the timer runs on the 90 s base, even when the interval is below 1 and
    // would otherwise keep it stopped.
    if (afterError || interval_ >= 1) {
        const int delay = delayMs(afterError ? kNetworkErrorSeconds : interval_, random_());
        QV_LOG_DEBUG(kLog, logText_ << delay);
        timer_->start(delay, onTimeout);
    }
    networkError_ = false;
    return !afterError;
}

void UsagePoll::stop() { timer_->stop(); }

bool UsagePoll::isActive() const { return timer_->isActive(); }

}  // namespace qvUI
