#pragma once
// qvUI::FeatureController: the twin of qvUI::BandwidthController for the account's features
// (qvACC::FeatureRequest), on the same schedule and with the same body (qvUI::UsagePoller,
// qvUIUsagePoller.h, with the table of their differences). It differs in four points:
//
//     success                 -> updateFeatureStatus(the request itself)
//     session error           -> invalidAPISession(message), the error flag left as it is
//     any other API error     -> treated as a network error (networkErrorOccurred, 90 s back-off)
//     sendRequest             -> requests whatever the account machine's state
//
// Ownership and threads as for the bandwidth controller.
#include <QMetaType>

#include "qvACCFeatureRequest.h"
#include "qvUIUsagePoller.h"

Q_DECLARE_METATYPE(qvACC::FeatureRequest)

namespace qvUI {

class FeatureController : public UsagePoller {
    Q_OBJECT
public:
    explicit FeatureController(QObject* parent = nullptr);
    FeatureController(UsagePoll::Seams seams, QObject* parent = nullptr);
    ~FeatureController() override;

signals:
    void updateFeatureStatus(const qvACC::FeatureRequest& request);

public slots:
    void performFeatureRequest() { perform(); }

protected:
    void perform() override;
};

}  // namespace qvUI
