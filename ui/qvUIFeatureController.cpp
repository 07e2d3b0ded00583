/*
 * Holds the account as a raw, unowned pointer in a shared Impl, set by setAccount and never
 * cleared here, so the account must outlive the controller.
 */
#include "qvUIFeatureController.h"


namespace qvUI {

struct FeatureController::Impl {
    qvACC::VPN::Account* account = nullptr;
    bool networkError = false;
};

FeatureController::FeatureController(QObject* parent) : QObject(parent), impl_(std::make_shared<Impl>()) {}

FeatureController::~FeatureController() = default;

// Calling again replaces the pointer and leaves the previous account untouched.
void FeatureController::setAccount(qvACC::VPN::Account& account) {
    impl_->account = &account;
}

void FeatureController::stopTimer() {}

void FeatureController::setInterval(int) {}

void FeatureController::sendRequest() {}

void FeatureController::stop() {}

void FeatureController::performFeatureRequest() {}

void FeatureController::onNetworkErrorOccurred() {}

void FeatureController::onTimeOut() {}

}  // namespace qvUI
