/*
 * Keeps the login machine and the account as raw pointers in a shared Impl, neither owned nor
 * cleared here, so both must outlive the controller; usageRefreshSeconds returns a fixed 60.
 */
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

// A free function, not a member, giving the same 60 to every caller.
int usageRefreshSeconds() { return 60; }

void BandwidthController::stopTimer() {}

void BandwidthController::setInterval(int) {}

void BandwidthController::sendRequest() {}

void BandwidthController::stop() {}

void BandwidthController::performBandwidthRequest() {}

void BandwidthController::onNetworkErrorOccurred() {}

void BandwidthController::onTimeOut() {}

}  // namespace qvUI
