#pragma once
// qvUI::BandwidthController: polls the subscriber's data usage and plan (qvACC::BandwidthRequest)
// on the shared schedule of qvUIUsagePoll.h and announces each usage record. The polling, its
// slots and the signals it shares with qvUI::FeatureController are qvUI::UsagePoller's
// (qvUIUsagePoller.h, with the table of their differences); this class adds:
//
//     success                   -> updateBandwidthStatus(copy of the record)
//     other API error           -> nothing
//     sendRequest               -> requests only while the account machine is not in LoggedOut
//     performBandwidthRequest   one request now, nothing else (also while signed out)
//
// Ownership and threads: qvUIUsagePoller.h.
#include <QMetaType>

#include "qvACCBandwidthUsage.h"
#include "qvUIUsagePoller.h"

Q_DECLARE_METATYPE(qvACC::BandwidthUsage)

namespace qvUI {

class BandwidthController : public UsagePoller {
    Q_OBJECT
public:
    BandwidthController(const LoginStatus& logins, QObject* parent = nullptr);
    BandwidthController(const LoginStatus& logins, UsagePoll::Seams seams, QObject* parent = nullptr);
    ~BandwidthController() override;

signals:
    void updateBandwidthStatus(const qvACC::BandwidthUsage& usage);

public slots:
    void performBandwidthRequest() { perform(); }

protected:
    void perform() override;
};

}  // namespace qvUI
