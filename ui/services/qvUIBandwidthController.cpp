#include "qvUIBandwidthController.h"

#include <QMetaType>
#include <QString>

#include "qvACCBandwidthRequest.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUILoginStatus.h"
#include "qvUIWindowTasks.h"

namespace qvUI {

struct BandwidthController::Impl {
    Impl(BandwidthController* owner, const LoginStatus& logins, UsagePoll::Seams seams)
        : owner(owner), logins(&logins), poll("Bandwidth usages - Random Start timer:", std::move(seams)) {
        qRegisterMetaType<qvACC::BandwidthUsage>("qvACC::BandwidthUsage");
    }

    void sendRequest() {
        const bool maySend = poll.restart([this] { owner->onTimeOut(); });
        if (maySend && !logins->isLoggedOut()) performBandwidthRequest();
    }

    void performBandwidthRequest() {
        if (account == nullptr) return;  // setAccount comes first; before it there is nobody to ask about
        QV_LOG_DEBUG(kLog, "Performing bandwidth request.");
        auto request = std::make_shared<qvACC::BandwidthRequest>(account->apiToken(), account->device().id());
        std::weak_ptr<Impl> self = self_;
        tasks.start(request, [self](qvACC::BandwidthRequest& finished) {
            if (auto impl = self.lock()) impl->onRequestSent(finished);
        });
    }

    // On the pool thread, while the tasks are open (so the owner still lives).
    void onRequestSent(qvACC::BandwidthRequest& request) {
        const qvAPI::Request& base = request.request();
        switch (UsagePoll::classify(request.networkCode(), base.statusCode(), base.errors())) {
            case UsagePoll::Outcome::Success:
                poll.setNetworkError(false);
                emit owner->updateBandwidthStatus(request.usage());
                break;
            case UsagePoll::Outcome::InvalidSession:
                poll.setNetworkError(false);
                emit owner->invalidAPISession(QString::fromStdString(base.errors().front().message));
                break;
            case UsagePoll::Outcome::APIError:
                poll.setNetworkError(false);
                break;
            case UsagePoll::Outcome::NetworkError:
                poll.setNetworkError(true);
                emit owner->networkErrorOccurred();
                break;
        }
    }

    BandwidthController* owner;
    const LoginStatus* logins;
    qvACC::VPN::Account* account = nullptr;
    UsagePoll poll;
    WindowTasks tasks;
    std::weak_ptr<Impl> self_;
};

BandwidthController::BandwidthController(const LoginStatus& logins, QObject* parent)
    : BandwidthController(logins, UsagePoll::Seams(), parent) {}

BandwidthController::BandwidthController(const LoginStatus& logins, UsagePoll::Seams seams, QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>(this, logins, std::move(seams))) {
    impl_->self_ = impl_;
    connect(this, &BandwidthController::networkErrorOccurred, this, &BandwidthController::onNetworkErrorOccurred);
}

BandwidthController::~BandwidthController() { impl_->tasks.close(); }

void BandwidthController::setAccount(qvACC::VPN::Account& account) { impl_->account = &account; }

void BandwidthController::setInterval(int seconds) { impl_->poll.setInterval(seconds); }

const UsagePoll& BandwidthController::poll() const { return impl_->poll; }

void BandwidthController::performBandwidthRequest() { impl_->performBandwidthRequest(); }

void BandwidthController::sendRequest() { impl_->sendRequest(); }

void BandwidthController::onTimeOut() { impl_->sendRequest(); }

void BandwidthController::onNetworkErrorOccurred() { impl_->sendRequest(); }

void BandwidthController::stop() { impl_->poll.stop(); }

}  // namespace qvUI
