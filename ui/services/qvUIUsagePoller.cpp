#include "qvUIUsagePoller.h"

#include "qvACCBandwidthRequest.h"
#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUILoginStatus.h"

namespace qvUI {

UsagePoller::UsagePoller(const Rules& rules, UsagePoll::Seams seams, QObject* parent)
    : QObject(parent), rules_(rules), poll_(rules.timerLog, std::move(seams)) {
    connect(this, &UsagePoller::networkErrorOccurred, this, &UsagePoller::onNetworkErrorOccurred);
}

void UsagePoller::sendRequest() {
    const bool maySend = poll_.restart([this] { onTimeOut(); });
    if (maySend && (rules_.logins == nullptr || !rules_.logins->isLoggedOut())) perform();
}

template <class Request>
void UsagePoller::start(std::function<void(Request& finished)> succeeded) {
    if (account_ == nullptr) return;  // setAccount comes first; before it there is nobody to ask about
    if (rules_.requestLog != nullptr) QV_LOG_DEBUG(kLog, rules_.requestLog);
    auto request = std::make_shared<Request>(account_->apiToken(), account_->device().id());
    tasks_.start(request, [this, succeeded](Request& finished) {
        if (readOutcome(finished.networkCode(), finished.request())) succeeded(finished);
    });
}

template void UsagePoller::start(std::function<void(qvACC::BandwidthRequest&)>);
template void UsagePoller::start(std::function<void(qvACC::FeatureRequest&)>);

bool UsagePoller::readOutcome(int networkCode, const qvAPI::Request& request) {
    switch (UsagePoll::classify(networkCode, request.statusCode(), request.errors())) {
        case UsagePoll::Outcome::Success:
            poll_.setNetworkError(false);
            return true;
        case UsagePoll::Outcome::InvalidSession:
            if (rules_.sessionErrorClearsFlag) poll_.setNetworkError(false);
            emit invalidAPISession(QString::fromStdString(request.errors().front().message));
            return false;
        case UsagePoll::Outcome::APIError:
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
