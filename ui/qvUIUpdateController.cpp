/*
 * Keeps the account, notification, tray, menu and in-app controller pointers it is given, plus a
 * flag that startTimer sets and stopTimer clears.
 */
#include "qvUIUpdateController.h"


namespace qvUI {

struct UpdateController::Impl {
    qvACC::VPN::Account* account;
    NotificationManager* notifications;
    SystemIconViewController* tray;
    MenuController* menu;
    InAppNotifyController* inApp;
    bool timerStarted = false;
};

// The QObject has no parent, so its owner must delete it. The constructor only copies the pointers
// and calls nothing on them.
UpdateController::UpdateController(qvACC::VPN::Account& account, NotificationManager* notifications, SystemIconViewController* tray, MenuController* menu, InAppNotifyController* inApp) : QObject(nullptr), impl_(std::make_shared<Impl>()) {
    impl_->account = &account;
    impl_->notifications = notifications;
    impl_->tray = tray;
    impl_->menu = menu;
    impl_->inApp = inApp;
}

UpdateController::~UpdateController() = default;

void UpdateController::startTimer() {
    // Only the flag changes; no timer object is created here.
    impl_->timerStarted = true;
}

void UpdateController::stopTimer() {
    impl_->timerStarted = false;
}

void UpdateController::showUpdateNotification() {}

void UpdateController::showMustApplyUpdate() {}

}  // namespace qvUI
