#pragma once
// qvUI::UpdateController: checks for, downloads and unpacks client updates through the client's
// updater (qvUP::VPN::Updater, owned), tells the user when one is ready, and hands a verified
// package over to the application (updateStarted), which has the service install it.
//
// The check timer (single-shot): the first start waits 1 minute, every later one 480 minutes;
// starting it while it runs changes nothing. It runs performUpdateCheck.
//
//     check answer (complete, available, mandatory)   what follows
//     complete,  -,         mandatory                 updateReady, mustApplyUpdate, timer restarted
//     complete,  -,         not mandatory             updateReady, timer restarted
//     not complete, available, -                      download; when it ends: updateReady (and
//                                                     mustApplyUpdate when mandatory) if it is now
//                                                     complete, timer restarted in every case
//     not complete, not available, -                  timer restarted (also a failed check, and
//                                                     one interrupted by the pool's cancel-all)
//     unpack status: success                          timer stopped, updateStarted
//     unpack status: any other                        updater folder and stored record cleared,
//                                                     updateError, timer restarted
//
// Owned by the application object; created, used and destroyed on the GUI thread. The updater
// reports on its pool threads: every answer is carried to the GUI thread (qvUIWindowTasks.h) and
// handled there, in the order it came, while the controller lives; only the clearing of the
// updater folder after a failed unpacking runs on the reporting pool thread, before that. The
// tray menu controller it is given is built after it: the constructor only keeps the pointer.
// The main window is the one the application sets (setMainWindow); without one, pop-ups always
// show and no button changes. Logger "ui".
#include <QObject>
#include <QString>

#include <boost/filesystem/path.hpp>
#include <memory>

namespace qvACC { namespace VPN { class Account; } }
namespace qvUP { namespace VPN { class Updater; } }
namespace qvUI {
class NotificationManager;
class SystemIconViewController;
class MenuController;
class InAppNotifyController;
class MainMenu;
class OneShotTimer;
}  // namespace qvUI

namespace qvUI {

class UpdateController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstCheckMinutes = 1;
    static constexpr int kCheckIntervalMinutes = 480;

    // The check timer defaults to a real one; tests pass their own.
    UpdateController(qvACC::VPN::Account& account, NotificationManager* notifications, SystemIconViewController* tray,
                     MenuController* menu, InAppNotifyController* inApp, std::unique_ptr<OneShotTimer> checkTimer = nullptr);
    ~UpdateController() override;

    // The main window (not owned; it outlives the controller), GUI thread: while it shows, no
    // desktop pop-up appears; a ready update puts the alert picture on its settings button.
    void setMainWindow(MainMenu* window);

    void startTimer();
    void stopTimer();
    bool isTimerActive() const;
    // Writes the installer parameter file with the update monitor's port; on success `path` is
    // the file's path.
    bool saveInstallerConfigFile(boost::filesystem::path& path, int port);
    // A desktop pop-up (not while the main window is visible), shown for 3000 ms at priority 1,
    // else 5000 ms. Any thread: the display runs on the GUI thread.
    void showNotification(const QString& title, const QString& text, bool cancelPrevious, int priority);
    // The update engine (tests point it at their data file).
    qvUP::VPN::Updater& updater();

signals:
    void updateReady();
    void mustApplyUpdate();
    void declinedMandatoryUpdate();
    void updateError();
    void updateStarted();

public slots:
    void showUpdateNotification();
    void showMustApplyUpdate();
    void applyUpdate();

private slots:
    void performUpdateCheck();

public:
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
