// A client program for the sign-in journey test: the real qvUI::Application (start-up waits and
// the tray tool left out, the service-failure box printed) against the web API named by
// QV_API_HOST, trusting the test CA in QV_JOURNEY_CA. Once the saved account is restored and the
// sign-in page is up, it types QV_JOURNEY_EMAIL and QV_JOURNEY_PASSWORD and clicks "SIGN IN", like a
// user. Every line it prints is an event:
//   "restored <subscriber>", "page <name>", "clicked", "status <page message>", "LoggedIn", "box <title>", "timeout",
//   "exit <code>"
// It quits two seconds after the account machine reached LoggedIn (the save reaches the service).
// With QV_JOURNEY_OPEN_UPGRADE=1 it then clicks the upgrade button instead, prints
// "message <text>" once a message about the link shows, and quits.
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstdlib>
#include <iostream>
#include <string>

#include "qvAPIHosts.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvNETCertificateManager.h"
#include "qvUIApplication.h"
#include "qvUIApplicationImpl.h"
#include "ui_qvUIMainMenu.h"

namespace {

void print(const std::string& line) { std::cout << line << std::endl; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Clicks the upgrade button (its page is signed in with a one-time token); prints the message
// that shows when the page cannot be opened, and quits.
void openUpgradePage(qvUI::Application::Impl& impl) {
    QPushButton* upgrade = impl.mainMenu.ui->upgrade_btn;
    QCursor::setPos(upgrade->mapToGlobal(upgrade->rect().center()));  // where a user's click is
    upgrade->click();
    print("clicked upgrade");
    auto* message = new QTimer(&impl);
    QObject::connect(message, &QTimer::timeout, &impl, [message] {
        if (!QToolTip::isVisible()) return;
        message->stop();
        print("message " + QToolTip::text().toStdString());
        QCoreApplication::quit();
    });
    message->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    qvUI::ApplicationEnvironment outside;
    outside.criticalBox = [](const QString& title, const QString&) { print("box " + title.toStdString()); };
    outside.runTrayTool = [] {};
    qvUI::Application application(argc, argv, [](int) {}, outside);
    qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), environment("QV_JOURNEY_CA"));
    qvUI::Application::Impl& impl = application.impl();
    application.initApp(argc, argv);
    impl.reachability.stop();  // the verdict comes from here, not from this machine's network

    QObject::connect(&impl, &qvUI::Application::Impl::aboutToRestore, &impl,
                     [&impl](const qvACC::VPN::AccountsContainer&) {
                         print("restored " + impl.accounts.latestLoggedIn()->subscriberID().text());
                         // The user types once the page is up.
                         QTimer::singleShot(500, &impl, [&impl] {
                             print("page " + impl.currentPageName().toStdString());
                             Ui_qvUIMainMenu* form = impl.mainMenu.ui;
                             form->email_edit->clear();
                             QTest::keyClicks(form->email_edit,
                                              QString::fromStdString(environment("QV_JOURNEY_EMAIL")));
                             QTest::keyClicks(form->password_edit,
                                              QString::fromStdString(environment("QV_JOURNEY_PASSWORD")));
                             QTest::mouseClick(form->login_signin_btn, Qt::LeftButton);
                             print("clicked");
                             print("status " + form->login_status->text().toStdString());
                         });
                     });
    auto* watch = new QTimer(&impl);
    QObject::connect(watch, &QTimer::timeout, &impl, [&impl, watch] {
        if (!impl.logins.isLoggedIn()) return;
        watch->stop();
        print("LoggedIn");
        if (environment("QV_JOURNEY_OPEN_UPGRADE") == "1") {
            openUpgradePage(impl);
        } else {
            QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
        }
    });
    watch->start(20);
    QTimer::singleShot(0, &impl, [&impl] { emit impl.reachability.connectionAvailable(); });
    QTimer::singleShot(40000, qApp, [] {
        print("timeout");
        QCoreApplication::exit(3);
    });
    const int code = application.exec();
    print("exit " + std::to_string(code));
    return qvCOR::AsyncTaskThreadPool::endOfMain(code);
}
