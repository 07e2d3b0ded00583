#pragma once
// qvUI::FeatureController: the twin of qvUI::BandwidthController for the account's features
// (qvACC::FeatureRequest), on the same schedule (qvUIUsagePoll.h). It differs in four points:
//
//     success                 -> updateFeatureStatus(the request itself)
//     session error           -> invalidAPISession(message), the error flag left as it is
//     any other API error     -> treated as a network error (networkErrorOccurred, 90 s back-off)
//     sendRequest             -> requests whatever the account machine's state
//
// Ownership and threads as for the bandwidth controller.
#include <QMetaType>
#include <QObject>

#include <memory>

#include "qvACCFeatureRequest.h"
#include "qvUIUsagePoll.h"

namespace qvACC { namespace VPN { class Account; } }

Q_DECLARE_METATYPE(qvACC::FeatureRequest)

namespace qvUI {

class FeatureController : public QObject {
    Q_OBJECT
public:
    explicit FeatureController(QObject* parent = nullptr);
    FeatureController(UsagePoll::Seams seams, QObject* parent = nullptr);
    ~FeatureController() override;

    void setAccount(qvACC::VPN::Account& account);
    void setInterval(int seconds);
    void stopTimer() { stop(); }
    const UsagePoll& poll() const;

signals:
    void updateFeatureStatus(const qvACC::FeatureRequest& request);
    void networkErrorOccurred();
    void invalidAPISession(const QString& error);

public slots:
    void performFeatureRequest();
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
