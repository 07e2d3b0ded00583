/*
 * Implements BandwidthController as a UsagePoller configured by one table: log texts, the login
 * status that gates requests, and two flags for error handling. Each successful request announces
 * its usage record.
 */
#include "qvUIBandwidthController.h"

#include <QMetaType>

#include "qvACCBandwidthRequest.h"

namespace qvUI {

BandwidthController::BandwidthController(const LoginStatus& logins, QObject* parent)
    : BandwidthController(logins, UsagePoll::Seams(), parent) {}

// The flags make a session error clear the error flag and leave other API errors silent. Handing
// in `logins` makes the poller skip requests while nobody is signed in.
BandwidthController::BandwidthController(const LoginStatus& logins, UsagePoll::Seams seams, QObject* parent)
    : UsagePoller({"Bandwidth usages - Random Start timer:", "Performing bandwidth request.",
                   "An older usage answer than the one shown is dropped.", &logins,
                   /*sessionErrorClearsFlag=*/true, /*apiErrorIsNetworkError=*/false},
                  std::move(seams), parent) {
    // Registering the named metatype lets the usage record travel through queued signal
    // connections between threads.
    qRegisterMetaType<qvACC::BandwidthUsage>("qvACC::BandwidthUsage");
}

// close() runs in the derived destructor, while the perform() override and the lambda capturing
// this still belong to a whole object.
BandwidthController::~BandwidthController() { close(); }

void BandwidthController::perform() {
    // The callback runs only when the request succeeds; it emits a copy of the finished request's
    // usage.
    start<qvACC::BandwidthRequest>([this](qvACC::BandwidthRequest& done) { emit updateBandwidthStatus(done.usage()); });
}

}  // namespace qvUI
