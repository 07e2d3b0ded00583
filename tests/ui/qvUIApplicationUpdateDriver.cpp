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
#include <QTimer>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "qvTESTTempFolder.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "qvUPVPNTestPackage.h"
#include "qvUPVPNUpdaterFolder.h"

namespace {

void print(const std::string& line) { std::cout << line << std::endl; }

std::string state(qvUI::Application::Impl& impl) {
    return std::string("updateInProgress ") + (impl.updateInProgress ? "1" : "0") + " timer " +
           (impl.updates.isTimerActive() ? "1" : "0");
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
    QTimer::singleShot(30000, qApp, [] {
        print("timeout");
        QCoreApplication::exit(3);
    });
    const int code = application.exec();
    print("exit " + std::to_string(code));
    return code;
}
