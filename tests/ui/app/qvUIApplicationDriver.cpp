// A client program for the application's tests: the real qvUI::Application with the outside
// world it takes replaced (start-up waits, the tray tool and the service-failure box are
// printed instead), driven by QV_DRIVER_SCENARIO. Every line it prints is an event:
//
//   arguments   builds the application and ends: "sleep <ms>" per start-up wait, "firstUse <0|1>"
//   service     initApp, then the network is reported available (the account machine enters
//               LoggedOut and the client links to the service); prints "trayTool", "box <title>",
//               "restored <accounts> <subscriber of the latest>", "loginFlowActive <0|1>",
//               "page <name>", and at the end "exit <code>"; QV_DRIVER_CHANGE_REGION=<code>
//               changes the current account's region once restored; QV_DRIVER_QUIT_MS quits that
//               long after the account list is restored (counted from there, so that a slow start,
//               as under a sanitizer, does not cut the scenario short; from the start when no list
//               comes within 30 s)
//   troubleshooting
//               initApp, the main window shown, then the tray menu's "Show troubleshooting logs";
//               prints "opened <address>" for the folder it opens and "window <0|1>", whether
//               the window still shows afterwards
//   quit-connected, quit-connecting
//               as service; once restored, the application starts the VPN (QV_SERVER names the
//               server) and the program quits once the connection machine is Connected (or a
//               moment into Connecting), printing "quitting while <state>".
#include <QAbstractState>
#include <QDesktopServices>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvTESTQt.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "qvUIDriverSupport.h"

namespace {

using qvUITest::print;

bool gRestored = false;  // the account list came from the service

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Starts a connection (QV_SERVER names the server, so there is no discovery), then quits once
// the connection machine is Connected, or, for quit-connecting, a moment into Connecting.
void startThenQuit(qvUI::Application::Impl& impl, const std::string& scenario) {
    impl.startVPN();  // the application's own decision, carried out by its controller
    auto* poll = new QTimer(&impl);
    QObject::connect(poll, &QTimer::timeout, &impl, [&impl, scenario, poll] {
        const bool ready = scenario == "quit-connected" ? impl.connections.isConnected() : impl.connections.isConnecting();
        if (!ready) return;
        poll->stop();
        print(std::string("quitting while ") + (impl.connections.isConnected() ? "Connected" : "Connecting"));
        QTimer::singleShot(scenario == "quit-connected" ? 0 : 1000, qApp, &QCoreApplication::quit);
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = environment("QV_DRIVER_SCENARIO");
    qvUI::ApplicationEnvironment outside;
    outside.criticalBox = [](const QString& title, const QString&) { print("box " + title.toStdString()); };
    outside.runTrayTool = [] { print("trayTool"); };
    qvUI::Application application(argc, argv, [](int ms) { print("sleep " + std::to_string(ms)); }, outside);
    if (scenario == "arguments") {
        print(std::string("firstUse ") + (qvUI::Application::isFirstUse(argc, argv) ? "1" : "0"));
        return qvCOR::AsyncTaskThreadPool::endOfMain(0);
    }
    qvUI::Application::Impl& impl = application.impl();
    application.initApp(argc, argv);
    if (scenario == "troubleshooting") {
        QDesktopServices::setUrlHandler("file", qvTEST::makeUrlRecorder(), "open");
        impl.mainMenu.show();
        QCoreApplication::processEvents();
        impl.menu.onTroubleshootingInfo();
        QCoreApplication::processEvents();
        for (const QUrl& url : qvTEST::openedUrls()) print("opened " + url.toString().toStdString());
        print(std::string("window ") + (impl.mainMenu.isVisible() ? "1" : "0"));
        return qvCOR::AsyncTaskThreadPool::endOfMain(0);
    }
    impl.reachability.stop();  // the verdict comes from here, not from this machine's network
    const std::string quitMs = environment("QV_DRIVER_QUIT_MS");
    const auto quitLater = [quitMs] {
        if (!quitMs.empty()) QTimer::singleShot(std::atoi(quitMs.c_str()), qApp, &QCoreApplication::quit);
    };
    QObject::connect(&impl, &qvUI::Application::Impl::aboutToRestore, &impl,
                     [&impl, scenario, quitLater](const qvACC::VPN::AccountsContainer&) {
                         gRestored = true;
                         quitLater();
                         const auto latest = impl.accounts.latestLoggedIn();
                         print("restored " + std::string(qvACC::valueIsSet(latest->subscriberID()) ? "1 " : "0 ") +
                               latest->subscriberID().text());
                         print(std::string("loginFlowActive ") + (impl.loginFlowActive ? "1" : "0"));
                         const std::string region = environment("QV_DRIVER_CHANGE_REGION");
                         if (!region.empty()) impl.account.setRegionCountryCode(qvACC::RegionCountryCode(region));
                         if (scenario == "quit-connected" || scenario == "quit-connecting") startThenQuit(impl, scenario);
                     });
    QTimer::singleShot(0, &impl, [&impl] { emit impl.reachability.connectionAvailable(); });
    QTimer::singleShot(30000, qApp, [quitLater] {
        if (!gRestored) quitLater();
    });
    return qvCOR::AsyncTaskThreadPool::endOfMain(qvUITest::execToEnd(application));
}
