/*
 * Implements FeatureController as a UsagePoller that announces each successful feature request
 * itself.
 */
#include "qvUIFeatureController.h"

#include <QMetaType>

namespace qvUI {

FeatureController::FeatureController(QObject* parent) : FeatureController(UsagePoll::Seams(), parent) {}

// A null login status makes requests go out whatever the sign-in state. The flags keep the error
// flag on session errors and turn other API errors into network errors.
FeatureController::FeatureController(UsagePoll::Seams seams, QObject* parent)
    : UsagePoller({"Feature stats - Random Start timer:", nullptr,
                   "An older feature status than the one shown is dropped.", nullptr,
                   /*sessionErrorClearsFlag=*/false, /*apiErrorIsNetworkError=*/true},
                  std::move(seams), parent) {
    // Registered by name so the request can be passed through queued signal connections.
    qRegisterMetaType<qvACC::FeatureRequest>("qvACC::FeatureRequest");
}

FeatureController::~FeatureController() { close(); }

void FeatureController::perform() {
    // On success the finished request object is emitted as it is.
    start<qvACC::FeatureRequest>([this](qvACC::FeatureRequest& done) { emit updateFeatureStatus(done); });
}

}  // namespace qvUI
