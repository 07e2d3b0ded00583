#pragma once
// qvUI::UpdateController: checks for, downloads and hands over client updates. Owned by
// the application object; GUI thread only. The tray menu controller it is given is built after
// it: the constructor only keeps the pointer.
#include <QObject>

#include <memory>

namespace qvACC { namespace VPN { class Account; } }
namespace qvUI { class NotificationManager; class SystemIconViewController; class MenuController; class InAppNotifyController; }

namespace qvUI {

class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(qvACC::VPN::Account& account, NotificationManager* notifications, SystemIconViewController* tray, MenuController* menu, InAppNotifyController* inApp);
    ~UpdateController() override;

    void startTimer();
    void stopTimer();

signals:
    void updateStarted();
    void updateError();
    void declinedMandatoryUpdate();
    void updateReady();
    void mustApplyUpdate();

public slots:
    void showUpdateNotification();
    void showMustApplyUpdate();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
