#include "qvUIBandwidthController.h"


namespace qvUI {

struct BandwidthController::Impl {
    LoginStateMachine* logins;
    qvACC::VPN::Account* account = nullptr;
    bool networkError = false;
};

BandwidthController::BandwidthController(LoginStateMachine& logins, QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {
    impl_->logins = &logins;
}

BandwidthController::~BandwidthController() = default;

void BandwidthController::setAccount(qvACC::VPN::Account& account) {
    impl_->account = &account;
}

void BandwidthController::stopTimer() {}

void BandwidthController::performBandwidthRequest() {}

void BandwidthController::onNetworkErrorOccurred() {}

void BandwidthController::onTimeOut() {}

}  // namespace qvUI
