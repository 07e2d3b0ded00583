/*
 * Implements the request cycle shared by the two usage pollers. sendRequest re-arms the schedule
 * and may perform a request. start builds a request from the account, runs it on the pool,
 * classifies the result there and posts it to the GUI thread. On that thread, answers from an
 * earlier round or older than the newest taken are dropped, and applyOutcome sets the
 * network-error flag and signals. Only a success reaches the controller's callback.
 */
#include "qvUIUsagePoller.h"

#include "qvACCBandwidthRequest.h"
#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUILoginStatus.h"

namespace qvUI {

UsagePoller::UsagePoller(const Rules& rules, UsagePoll::Seams seams, QObject* parent)
    : QObject(parent), rules_(rules), poll_(rules.timerLog, std::move(seams)) {
    // Emitting networkErrorOccurred in applyOutcome calls onNetworkErrorOccurred directly, which
    // re-enters sendRequest to re-arm the timer.
    connect(this, &UsagePoller::networkErrorOccurred, this, &UsagePoller::onNetworkErrorOccurred);
}

void UsagePoller::sendRequest() {
    // restart reports false after a network error, so the timer is re-armed but nothing is sent
    // right away.
    const bool maySend = poll_.restart([this] { onTimeOut(); });
    if (maySend && (rules_.logins == nullptr || !rules_.logins->isLoggedOut())) perform();
}

void UsagePoller::stop() {
    // Every request still out captured the old round, so its answer fails the check inside start
    // and is dropped.
    ++round_;
    poll_.stop();
}

template <class Request>
void UsagePoller::start(std::function<void(Request& finished)> succeeded) {
    if (account_ == nullptr) return;  // setAccount comes first; before it there is nobody to ask about
    if (rules_.requestLog != nullptr) QV_LOG_DEBUG(kLog, rules_.requestLog);
    auto request = std::make_shared<Request>(account_->apiToken(), account_->device().id());
    const unsigned round = round_;
    const unsigned asked = answers_.ask();
    tasks_.start(request, [this, succeeded, round, asked](Request& finished) {
        // Read here: a copy of a feature request keeps its features, not the request's status.
        const qvAPI::Request& sent = finished.request();
        const UsagePoll::Outcome outcome = UsagePoll::classify(finished.networkCode(), sent.statusCode(), sent.errors());
        const QString message =
            outcome == UsagePoll::Outcome::InvalidSession ? QString::fromStdString(sent.errors().front().message) : QString();
        // Copied on the pool thread, so the GUI-thread task holds its own request.
        Request answer = finished;
        tasks_.post([this, succeeded, round, asked, outcome, message, answer]() mutable {
            if (round != round_) {
                QV_LOG_INFO(kLog, "An answer to a request sent before the polls stopped is dropped.");
                return;
            }
            if (answers_.superseded(asked)) {
                QV_LOG_INFO(kLog, rules_.olderAnswerLog);
                return;
            }
            // Only a success is taken. Example: requests 1 and 2 go out, 2 succeeds first and is
            // taken, and 1 is then dropped as superseded.
            if (!applyOutcome(outcome, message)) return;
            answers_.take(asked);
            succeeded(answer);
        });
    });
}

// Only these two request types are instantiated; start with any other type would fail to link.
template void UsagePoller::start(std::function<void(qvACC::BandwidthRequest&)>);
template void UsagePoller::start(std::function<void(qvACC::FeatureRequest&)>);

bool UsagePoller::applyOutcome(UsagePoll::Outcome outcome, const QString& sessionMessage) {
    switch (outcome) {
        case UsagePoll::Outcome::Success:
            poll_.setNetworkError(false);
            return true;
        case UsagePoll::Outcome::InvalidSession:
            if (rules_.sessionErrorClearsFlag) poll_.setNetworkError(false);
            emit invalidAPISession(sessionMessage);
            return false;
        case UsagePoll::Outcome::APIError:
            // When the rules count an API error as a network error, it falls through to the
            // network-error path below.
            if (!rules_.apiErrorIsNetworkError) {
                poll_.setNetworkError(false);
                return false;
            }
            break;
        case UsagePoll::Outcome::NetworkError:
            break;
    }
    poll_.setNetworkError(true);
    emit networkErrorOccurred();
    return false;
}

}  // namespace qvUI
