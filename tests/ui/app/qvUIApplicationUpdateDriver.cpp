// A client program for the update hand-off's test: the real qvUI::Application, linked to the
// real service, with its updater folder made from the package QV_DRIVER_PACKAGE names (as an
// unpacking leaves it; an empty folder when the variable is empty). Once linked, it does what a
// verified unpacking does: the update controller's check timer stops and its updateStarted is
// raised, which starts the hand-off. Every line it prints is an event:
//
//   box <title>: <text>          an error box (closed at once)
//   handedOver <0|1>             the hand-off returned, with updateInProgress; when it is 0,
//   failed updateInProgress <0|1> timer <0|1>   follows and the client quits
//   updateError updateInProgress <0|1> timer <0|1>
//                                the service's update error was handled (then it quits)
//   exit <code>                  the end (0 when the client quit on the service's event 6)
//
// With QV_DRIVER_SCENARIO=buttons it hands nothing over: it presses the in-app strip's button
// with the strip showing "Connecting..." and then the update, and answers the update question
// of the tray menu's entry with Cancel and then Yes. After each it prints "<step> <n>", n the
// number of times the update controller was asked to unpack so far (nothing is downloaded, so
// each ask logs its warning), and "closed <box text>" for each question asked.
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTTempFolder.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "qvUIDriverSupport.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdaterFolder.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUITest::print;

std::string state(qvUI::Application::Impl& impl) {
    return std::string("updateInProgress ") + (impl.updateInProgress ? "1" : "0") + " timer " +
           (impl.updates.isTimerActive() ? "1" : "0");
}

// The four presses of the buttons scenario.
void pressButtons(qvUI::Application::Impl& impl) {
    qvTEST::LogCapture log;
    const auto asks = [&log] {
        int n = 0;
        for (const std::string& message : log.messages("ui", "WARN")) n += message == "Could not apply update: an update is not available.";
        return std::to_string(n);
    };
    impl.inApp.connecting();
    impl.mainMenu.ui->notification_button->click();
    print("strip-connecting " + asks());
    impl.inApp.updateAvailable();
    impl.mainMenu.ui->notification_button->click();
    print("strip-update " + asks());
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        qvTEST::ModalDialogCloser closer([answer](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(answer)->click(); });
        impl.performUpdate();
        print(std::string(answer == QMessageBox::Yes ? "confirm-yes " : "confirm-cancel ") + asks());
        for (const QString& closed : closer.closed()) print("closed " + closed.toStdString());
    }
}

}  // namespace

int main(int argc, char** argv) {
    qvUI::ApplicationEnvironment outside;
    outside.criticalBox = [](const QString& title, const QString& text) {
        print("box " + title.toStdString() + ": " + text.toStdString());
    };
    outside.runTrayTool = [] {};
    qvUI::Application application(argc, argv, [](int) {}, outside);
    qvUI::Application::Impl& impl = application.impl();
    application.initApp(argc, argv);
    impl.reachability.stop();  // the verdict comes from here, not from this machine's network
    const char* scenario = std::getenv("QV_DRIVER_SCENARIO");
    if (scenario != nullptr && std::string(scenario) == "buttons") {
        QTimer::singleShot(0, &impl, [&impl] {
            pressButtons(impl);
            QCoreApplication::exit(0);
        });
        return qvCOR::AsyncTaskThreadPool::endOfMain(qvUITest::execToEnd(application));
    }
    QObject::connect(&impl.vpn, &qvUI::VPNConnectionController::updateError, &impl, [&impl] {
        print("updateError " + state(impl));
        QCoreApplication::exit(2);
    });
    QObject::connect(&impl, &qvUI::Application::Impl::aboutToRestore, &impl,
                     [&impl](const qvACC::VPN::AccountsContainer&) {
                         boost::filesystem::remove_all(qvUP::VPN::UpdaterFolder::path());
                         boost::filesystem::create_directories(qvUP::VPN::UpdaterFolder::path());
                         const char* package = std::getenv("QV_DRIVER_PACKAGE");
                         if (package != nullptr && *package != '\0') {
                             qvUPTest::prepareClientFolder(qvUP::VPN::UpdaterFolder::path(),
                                                           qvTEST::TempFolder::read(package));
                         }
                         impl.updates.stopTimer();
                         emit impl.updates.updateStarted();
                         print(std::string("handedOver ") + (impl.updateInProgress ? "1" : "0"));
                         if (!impl.updateInProgress) {
                             print("failed " + state(impl));
                             QCoreApplication::exit(1);
                         }
                     });
    QTimer::singleShot(0, &impl, [&impl] { emit impl.reachability.connectionAvailable(); });
    return qvCOR::AsyncTaskThreadPool::endOfMain(qvUITest::execToEnd(application));
}
