#pragma once
// qvUI::BandwidthController: polls the account's data usage and plan. Owned by the
// application object; GUI thread only.
#include <QObject>

#include <memory>

namespace qvACC { class BandwidthUsage; namespace VPN { class Account; } }
namespace qvUI { class LoginStateMachine; }

namespace qvUI {

// The program-wide refresh interval of the usage and feature polls, in seconds (60 until a
// usage report sets it). GUI thread.
int usageRefreshSeconds();

class BandwidthController : public QObject {
    Q_OBJECT
public:
    BandwidthController(LoginStateMachine& logins, QObject* parent = nullptr);
    ~BandwidthController() override;

    void setAccount(qvACC::VPN::Account& account);
    void stopTimer();
    // The poll interval in seconds (sends nothing).
    void setInterval(int seconds);

signals:
    void updateBandwidthStatus(const qvACC::BandwidthUsage& usage);
    void invalidAPISession(const QString& error);
    void networkErrorOccurred();

public slots:
    void performBandwidthRequest();
    void onNetworkErrorOccurred();
    void onTimeOut();
    void sendRequest();
    void stop();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
