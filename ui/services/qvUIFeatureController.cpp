#include "qvUIFeatureController.h"

#include <QMetaType>
#include <QString>

#include "qvACCFeatureRequest.h"
#include "qvACCVPNAccount.h"
#include "qvUIWindowTasks.h"

namespace qvUI {

struct FeatureController::Impl {
    Impl(FeatureController* owner, UsagePoll::Seams seams)
        : owner(owner), poll("Feature stats - Random Start timer:", std::move(seams)) {
        qRegisterMetaType<qvACC::FeatureRequest>("qvACC::FeatureRequest");
    }

    void sendRequest() {
        if (poll.restart([this] { owner->onTimeOut(); })) performFeatureRequest();
    }

    void performFeatureRequest() {
        if (account == nullptr) return;  // setAccount comes first; before it there is nobody to ask about
        auto request = std::make_shared<qvACC::FeatureRequest>(account->apiToken(), account->device().id());
        std::weak_ptr<Impl> self = self_;
        tasks.start(request, [self](qvACC::FeatureRequest& finished) {
            if (auto impl = self.lock()) impl->onRequestSent(finished);
        });
    }

    // On the pool thread, while the tasks are open (so the owner still lives).
    void onRequestSent(qvACC::FeatureRequest& request) {
        const qvAPI::Request& base = request.request();
        switch (UsagePoll::classify(request.networkCode(), base.statusCode(), base.errors())) {
            case UsagePoll::Outcome::Success:
                poll.setNetworkError(false);
                emit owner->updateFeatureStatus(request);
                break;
            case UsagePoll::Outcome::InvalidSession:
                emit owner->invalidAPISession(QString::fromStdString(base.errors().front().message));
                break;
            case UsagePoll::Outcome::APIError:
            case UsagePoll::Outcome::NetworkError:
                poll.setNetworkError(true);
                emit owner->networkErrorOccurred();
                break;
        }
    }

    FeatureController* owner;
    qvACC::VPN::Account* account = nullptr;
    UsagePoll poll;
    WindowTasks tasks;
    std::weak_ptr<Impl> self_;
};

FeatureController::FeatureController(QObject* parent) : FeatureController(UsagePoll::Seams(), parent) {}

FeatureController::FeatureController(UsagePoll::Seams seams, QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>(this, std::move(seams))) {
    impl_->self_ = impl_;
    connect(this, &FeatureController::networkErrorOccurred, this, &FeatureController::onNetworkErrorOccurred);
}

FeatureController::~FeatureController() { impl_->tasks.close(); }

void FeatureController::setAccount(qvACC::VPN::Account& account) { impl_->account = &account; }

void FeatureController::setInterval(int seconds) { impl_->poll.setInterval(seconds); }

const UsagePoll& FeatureController::poll() const { return impl_->poll; }

void FeatureController::performFeatureRequest() { impl_->performFeatureRequest(); }

void FeatureController::sendRequest() { impl_->sendRequest(); }

void FeatureController::onTimeOut() { impl_->sendRequest(); }

void FeatureController::onNetworkErrorOccurred() { impl_->sendRequest(); }

void FeatureController::stop() { impl_->poll.stop(); }

}  // namespace qvUI
