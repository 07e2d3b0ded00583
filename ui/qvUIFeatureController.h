#pragma once
// qvUI::FeatureController: polls the account's feature toggles. Owned by the application
// object; GUI thread only.
#include <QObject>

#include <memory>

namespace qvACC { class FeatureRequest; namespace VPN { class Account; } }

namespace qvUI {

class FeatureController : public QObject {
    Q_OBJECT
public:
    explicit FeatureController(QObject* parent = nullptr);
    ~FeatureController() override;

    void setAccount(qvACC::VPN::Account& account);
    void stopTimer();
    // The poll interval in seconds (sends nothing).
    void setInterval(int seconds);

signals:
    void updateFeatureStatus(const qvACC::FeatureRequest& request);
    void invalidAPISession(const QString& error);
    void networkErrorOccurred();

public slots:
    void performFeatureRequest();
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
