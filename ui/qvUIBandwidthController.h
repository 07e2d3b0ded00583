#pragma once
// qvUI::BandwidthController: polls the account's data usage and plan. Owned by the
// application object; GUI thread only.
#include <QObject>

#include <memory>

namespace qvACC { class BandwidthUsage; namespace VPN { class Account; } }
namespace qvUI { class LoginStateMachine; }

namespace qvUI {

class BandwidthController : public QObject {
    Q_OBJECT
public:
    BandwidthController(LoginStateMachine& logins, QObject* parent = nullptr);
    ~BandwidthController() override;

    void setAccount(qvACC::VPN::Account& account);
    void stopTimer();

signals:
    void updateBandwidthStatus(const qvACC::BandwidthUsage& usage);
    void invalidAPISession(const QString& error);
    void networkErrorOccurred();

public slots:
    void performBandwidthRequest();
    void onNetworkErrorOccurred();
    void onTimeOut();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
