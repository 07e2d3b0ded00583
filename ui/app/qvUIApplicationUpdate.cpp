// The application object's update hand-off. Once the update controller has unpacked and
// verified a package (updateApplied), the client stops the VPN, finds a free local TCP port for
// the update monitor, has the updater write the installer parameter file with it, starts the
// monitor from the unpacked package and asks the service to run the installer. The service
// answers with event 6 (the installer runs: the client quits) or 7 (the update error box).
//
//     step                         on failure
//     free port                    box "...Unable to retrieve free port."; nothing else done
//     VPN stopped, parameter file  box "...Unable to save installer configuration file."
//     installer present            box "...Installer binary dir does not exist at <path>."
//     service runs the installer   event 7: box "...Unable to start update installer process."
//
// After any failure of the hand-off the update is no longer in progress and the update
// controller's check timer runs again, so the update is offered at a later check (the VPN
// stays stopped). GUI thread only; the boxes block it until closed. Logger "ui".
#include <QCoreApplication>
#include <QMessageBox>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <string>

#include "qvCORLog.h"
#include "qvIPCProcess.h"
#include "qvSYSFileDescriptor.h"
#include "qvUIApplicationImpl.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNUpdaterFolder.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;

// A TCP port of the any-address that is free at the moment of the call (nothing reserves it),
// or -1.
int getAvailablePort() {
    const qvSYS::FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = -1;
    if (fd.valid() && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    } else {
        QV_LOG_ERROR(kLog, "Error in retrieving available port. Error msg is '" << std::strerror(errno) << "'.");
    }
    return port;
}

fs::path installerPath() { return Layout::installer(qvUP::VPN::UpdaterFolder::path()); }
fs::path monitorPath() { return Layout::monitor(qvUP::VPN::UpdaterFolder::path()); }

}  // namespace

void Application::Impl::performUpdate() {
    QMessageBox box(QMessageBox::Question, tr("Update Quenvar VPN"), tr("Do you want to update Quenvar VPN?"),
                    QMessageBox::Yes | QMessageBox::Cancel);
    box.setInformativeText(tr("The application will be closed during the update process."));
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() == QMessageBox::Cancel) return;
    tray.clearUpdateMessage();
    updates.showNotification(tr("Updating Quenvar VPN"), tr("The application will restart once the update has completed."),
                             false, 1);
    updates.applyUpdate();
}

void Application::Impl::applyUpdate() {
    if (mainMenu.ui->notification_header_text->text() != InAppNotifyController::tr("New update available!")) return;
    updates.applyUpdate();
}

void Application::Impl::updateApplied() {
    const QString title = tr("Update error");
    const int port = getAvailablePort();
    updateMonitorPort = port;
    if (port < 1) {
        environment_.criticalBox(title, tr("Update process failed. Unable to retrieve free port."));
        updates.startTimer();
        return;
    }
    QV_LOG_INFO(kLog, "available port for QVUpdMonitor: " << port);
    updateInProgress = true;
    stopVPN();
    fs::path parameterFile;
    if (!updates.saveInstallerConfigFile(parameterFile, port)) {
        updateInProgress = false;
        environment_.criticalBox(title, tr("Update process failed. Unable to save installer configuration file."));
        updates.startTimer();
        return;
    }
    const fs::path installer = installerPath();
    boost::system::error_code error;
    const fs::file_status status = fs::status(installer, error);
    if (error || status.type() == fs::file_not_found) {
        updateInProgress = false;
        environment_.criticalBox(title, QString("Update process failed. Installer binary dir does not exist at %1.")
                                            .arg(QString::fromStdString(installer.string())));
        updates.startTimer();
        return;
    }
    const fs::path monitor = monitorPath();
    qvIPC::Process monitorProcess(monitor, {qvIPC::ProcessArgument(std::to_string(port))});
    monitorProcess.setWorkingDirectory(monitor.parent_path());
    monitorProcess.launch();  // not waited for; a failed launch is only logged
    QV_LOG_DEBUG(kLog, "installerBinaryPath: " << installer);
    QV_LOG_DEBUG(kLog, "config file path: " << parameterFile);
    vpn.performUpdate(installer, parameterFile);
}

void Application::Impl::updateStarted() {
    QV_LOG_DEBUG(kLog, "Update started notification recieved.");
    QCoreApplication::quit();
}

void Application::Impl::updateError() {
    QV_LOG_DEBUG(kLog, "Update Error notification recieved.");
    updateInProgress = false;
    environment_.criticalBox(tr("Update error"), tr("Update process failed. Unable to start update installer process."));
    updates.startTimer();
}

}  // namespace qvUI
