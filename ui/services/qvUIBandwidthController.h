#pragma once
// qvUI::BandwidthController: polls the subscriber's data usage and plan (qvACC::BandwidthRequest)
// on the shared schedule of qvUIUsagePoll.h and announces each usage record.
//
//     sendRequest / onTimeOut / onNetworkErrorOccurred
//         re-arm the timer (90 s base after a network error), then request now unless that
//         restart followed a network error or the account machine is in LoggedOut
//     performBandwidthRequest   one request now, nothing else (also while signed out)
//     finished request          success        -> updateBandwidthStatus(copy of the record)
//                               session error  -> invalidAPISession(message)  (20, 21, 3304)
//                               other API error-> nothing
//                               network error  -> networkErrorOccurred() -> onNetworkErrorOccurred
//
// Owned by the application object; the slots, the timer and setInterval run on the GUI thread.
// Requests run on the shared pool and their completion emits the signals from the pool thread
// (queued to the GUI thread's receivers). A completion that arrives after the controller is gone
// is dropped: the controller's destructor closes its tasks, and the handler holds only a weak
// reference to the controller's state.
#include <QMetaType>
#include <QObject>

#include <memory>

#include "qvACCBandwidthUsage.h"
#include "qvUIUsagePoll.h"

namespace qvACC { namespace VPN { class Account; } }
namespace qvUI { class LoginStatus; }

Q_DECLARE_METATYPE(qvACC::BandwidthUsage)

namespace qvUI {

class BandwidthController : public QObject {
    Q_OBJECT
public:
    BandwidthController(const LoginStatus& logins, QObject* parent = nullptr);
    BandwidthController(const LoginStatus& logins, UsagePoll::Seams seams, QObject* parent = nullptr);
    ~BandwidthController() override;

    void setAccount(qvACC::VPN::Account& account);
    // The poll interval in seconds; below 1 stops the timer. Sends nothing.
    void setInterval(int seconds);
    void stopTimer() { stop(); }
    const UsagePoll& poll() const;

signals:
    void updateBandwidthStatus(const qvACC::BandwidthUsage& usage);
    void networkErrorOccurred();
    void invalidAPISession(const QString& error);

public slots:
    void performBandwidthRequest();
    void sendRequest();
    void onTimeOut();
    void onNetworkErrorOccurred();
    void stop();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
