/*
 * Runs the client's update cycle on the GUI thread: a single-shot timer starts a check, and the
 * updater's answers (check, download, unpack) are posted back and handled one by one in Impl. Each
 * handler either emits a controller signal or re-arms the timer, so only one check or download is
 * pending at a time. The user's Apply in the mandatory-update box, or a direct applyUpdate call,
 * starts the unpacking; its status either stops the timer and emits updateStarted, or clears the
 * updater's record and re-arms. All state lives in Impl, which the constructor wires to the
 * updater's three signals.
 */
#include "qvUIUpdateController.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "qvACCVPNAccount.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"
#include "qvUIInAppNotifyController.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIOneShotTimer.h"
#include "qvUIWindowTasks.h"
#include "qvUPVPNUpdater.h"

namespace qvUI {

namespace {
// startTimer multiplies the minutes by this: the first start waits 1 × 60000 = 60000 ms, later
// ones 480 × 60000 = 28,800,000 ms, which still fits in an int.
constexpr int kMsPerMinute = 60000;
// The pop-up's bottom-right corner is set this many pixels in from the bottom-right of the
// screen's available area, then moved down by kPopUpDrop.
constexpr int kPopUpMargin = 20;
constexpr int kPopUpDrop = 410;
}  // namespace

// The controller's destructor closes `tasks` first: no answer of the updater is handled and
// nothing still queued for the GUI thread runs once destruction has begun. The updater then
// cancels and waits for its tasks as it goes.
struct UpdateController::Impl {
    // Back-pointer used to emit the controller's signals and to route pop-ups through its
    // showNotification.
    UpdateController* owner = nullptr;
    qvACC::VPN::Account* account = nullptr;
    NotificationManager* notifications = nullptr;
    SystemIconViewController* tray = nullptr;
    MenuController* menu = nullptr;
    InAppNotifyController* inApp = nullptr;
    MainMenu* window = nullptr;  // not owned; null: no window
    WindowTasks tasks;
    // Cleared by the first start that actually arms the timer, so only that one waits
    // kFirstCheckMinutes; stopping the timer does not set it again.
    bool firstCheck = true;
    int checkInterval = kCheckIntervalMinutes;
    // Owned; either the one passed to the constructor or a QtOneShotTimer.
    std::unique_ptr<OneShotTimer> checkTimer;
    // Declared last, so it is destroyed first, before checkTimer and tasks.
    qvUP::VPN::Updater updater;

    void startTimer();
    void performUpdateCheck();
    void onUpdateChecked(bool complete, bool available, bool mandatory);
    void performDownload();
    void onDownloadFinished();
    void applyUpdate();
    void onUnarchiveStatus(qvUP::VPN::Signals::UnarchiveStatusTypes status);
    void showUpdateNotification();
    void showMustApplyUpdate();
    void displayNotification(const QString& title, const QString& text, bool cancelPrevious, int priority);
};

void UpdateController::Impl::startTimer() {
    // A running timer is left as it is, so repeated calls neither push the check back nor use up
    // firstCheck.
    if (checkTimer->isActive()) return;
    const int minutes = firstCheck ? kFirstCheckMinutes : checkInterval;
    qDebug() << "interval: " << minutes;
    // Captures the controller, not Impl, and runs the public slot when the timer fires.
    checkTimer->start(minutes * kMsPerMinute, [owner = owner] { owner->performUpdateCheck(); });
    firstCheck = false;
}

void UpdateController::Impl::performUpdateCheck() {
    QV_LOG_INFO(kLog, "Performing update check...");
    updater.checkForUpdate(qvAPP::VPN::Application::version(), account->device().id().text());
}

void UpdateController::Impl::onUpdateChecked(bool complete, bool available, bool mandatory) {
    // complete is tested before available: an update already downloaded is reported again and
    // never downloaded twice.
    if (complete) {
        emit owner->updateReady();
        if (mandatory) emit owner->mustApplyUpdate();
        startTimer();
    } else if (available) {
        performDownload();  // its end restarts the timer
    } else {
        startTimer();
    }
}

void UpdateController::Impl::performDownload() {
    QV_LOG_INFO(kLog, "Downloading update file...");
    // The same reload comes before the download starts and before onDownloadFinished reads its
    // result.
    updater.reloadConfig();
    updater.startDownload();
}

void UpdateController::Impl::onDownloadFinished() {
    updater.reloadConfig();
    // A download that ended incomplete emits nothing; only the timer is re-armed.
    if (updater.isDownloadComplete()) {
        emit owner->updateReady();
        if (updater.isMandatory()) emit owner->mustApplyUpdate();
    }
    startTimer();
}

void UpdateController::Impl::applyUpdate() {
    // Guards against applying with nothing downloaded; the timer is left as it is.
    if (!updater.isDownloadComplete()) {
        QV_LOG_WARN(kLog, "Could not apply update: an update is not available.");
        return;
    }
    // Goes through the task queue, so the pop-up appears once the GUI thread is free; priority 1
    // shows it for 3000 ms.
    owner->showNotification("Preparing update...", "Please wait while we prepare the new update.", false, 1);
    QV_LOG_INFO(kLog, "Unarchiving update file...");
    // The result comes back through unarchiveStatusSignal and is handled in onUnarchiveStatus.
    updater.unarchiveUpdate();
}

void UpdateController::Impl::onUnarchiveStatus(qvUP::VPN::Signals::UnarchiveStatusTypes status) {
    if (status == qvUP::VPN::Signals::UnarchiveSucceeded) {
        // This is the only branch that does not re-arm the timer.
        checkTimer->stop();  // no further check until the client restarts (or the hand-off fails)
        emit owner->updateStarted();
        return;
    }
    QV_LOG_WARN(kLog, "Unarchiving the update failed with status " << static_cast<int>(status) << ".");
    updater.resetConfig();  // the updater folder was cleared where the status was raised
    emit owner->updateError();
    startTimer();
}

void UpdateController::Impl::showUpdateNotification() {
    owner->showNotification("New update available!", "Please update to the latest version of Quenvar VPN.", false, 1);
    // The pop-up is held back while the window is visible, but the window alert and the in-app
    // strip are updated regardless.
    if (window != nullptr) window->showUpdateAlert();
    if (inApp) inApp->updateAvailable();
}

void UpdateController::Impl::showMustApplyUpdate() {
    QMessageBox box;
    box.setWindowTitle("Update required");
    box.setText(
        "A critical update of the Quenvar VPN has been downloaded and must be installed before continuing to use the "
        "Quenvar network.");
    box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Apply | QMessageBox::Close);
    box.setDefaultButton(QMessageBox::Apply);
    box.setWindowModality(Qt::ApplicationModal);
    // Close, Escape or any answer other than Apply counts as declining, and nothing is unpacked.
    if (box.exec() != QMessageBox::Apply) {
        emit owner->declinedMandatoryUpdate();
        return;
    }
    if (menu) menu->hideUpdate();
    tasks.post([this] { applyUpdate(); });  // once the box has closed
}

void UpdateController::Impl::displayNotification(const QString& title, const QString& text, bool cancelPrevious,
                                                 int priority) {
    // A visible main window, or no notification manager, drops the pop-up entirely.
    if ((window != nullptr && window->isVisible()) || notifications == nullptr) return;
    const NotificationWidget::Pointer popup = NotificationWidget::create(title, text, priority);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed = popup->rect();
        // Example: if the available area ends at (1919,1039), the pop-up's bottom-right is placed
        // at (1899,1019) before the drop is applied.
        placed.moveBottomRight(screen->availableGeometry().bottomRight() - QPoint(kPopUpMargin, kPopUpMargin));
        popup->move(placed.x(), placed.y() + kPopUpDrop);
    }
    if (cancelPrevious) notifications->cancelAll();
    // Priority 1 stays 3000 ms; every other priority stays 5000 ms.
    notifications->show(popup, priority == 1 ? 3000 : 5000);
}

UpdateController::UpdateController(qvACC::VPN::Account& account, NotificationManager* notifications,
                                   SystemIconViewController* tray, MenuController* menu, InAppNotifyController* inApp,
                                   std::unique_ptr<OneShotTimer> checkTimer)
    : QObject(nullptr), impl_(std::make_shared<Impl>()) {
    Impl& impl = *impl_;
    impl.owner = this;
    impl.account = &account;
    impl.notifications = notifications;
    impl.tray = tray;
    impl.menu = menu;
    impl.inApp = inApp;
    // A null timer argument falls back to the real Qt timer.
    impl.checkTimer = checkTimer ? std::move(checkTimer) : std::make_unique<QtOneShotTimer>();
    // The updater answers on its pool threads; each answer is handled on the GUI thread.
    Impl* self = impl_.get();
    impl.updater.updateCheckedSignal().connect(impl.tasks.whileOpen([self](bool complete, bool available, bool mandatory) {
        self->tasks.post([self, complete, available, mandatory] { self->onUpdateChecked(complete, available, mandatory); });
    }));
    impl.updater.unarchiveStatusSignal().connect(impl.tasks.whileOpen([self](qvUP::VPN::Signals::UnarchiveStatusTypes status) {
        // A failed unpacking's folder is cleared here, on the pool thread that unpacked (its
        // claim on the folder is released by now), not on the GUI thread.
        if (status != qvUP::VPN::Signals::UnarchiveSucceeded) self->updater.cleanup();
        self->tasks.post([self, status] { self->onUnarchiveStatus(status); });
    }));
    impl.updater.downloadFinishedSignal().connect(impl.tasks.whileOpen([self] {
        self->tasks.post([self] { self->onDownloadFinished(); });
    }));
}

// Runs before impl_ is released, so answers still arriving while the updater shuts down are
// dropped.
UpdateController::~UpdateController() { impl_->tasks.close(); }

void UpdateController::setMainWindow(MainMenu* window) { impl_->window = window; }

void UpdateController::startTimer() { impl_->startTimer(); }

// Does not reset firstCheck, so the next start waits the full interval.
void UpdateController::stopTimer() { impl_->checkTimer->stop(); }

bool UpdateController::isTimerActive() const { return impl_->checkTimer->isActive(); }

bool UpdateController::saveInstallerConfigFile(boost::filesystem::path& path, int port) {
    return impl_->updater.saveInstallerConfigFile(path, port);
}

// Safe to call from any thread: only the post happens here, and the display runs later on the GUI
// thread.
void UpdateController::showNotification(const QString& title, const QString& text, bool cancelPrevious, int priority) {
    Impl* self = impl_.get();
    impl_->tasks.post([self, title, text, cancelPrevious, priority] {
        self->displayNotification(title, text, cancelPrevious, priority);
    });
}

qvUP::VPN::Updater& UpdateController::updater() { return impl_->updater; }

void UpdateController::showUpdateNotification() { impl_->showUpdateNotification(); }

void UpdateController::showMustApplyUpdate() { impl_->showMustApplyUpdate(); }

void UpdateController::applyUpdate() { impl_->applyUpdate(); }

void UpdateController::performUpdateCheck() { impl_->performUpdateCheck(); }

}  // namespace qvUI
