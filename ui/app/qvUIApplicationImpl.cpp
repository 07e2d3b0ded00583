// The application object's construction, start-up sequence and shutdown.
#include "qvUIApplicationImpl.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QState>
#include <QStateMachine>

#include <cstdlib>
#include <ctime>

#include "qvAPIHosts.h"
#include "qvAPPCommands.h"
#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvNETCertificateManager.h"
#include "qvNETNCSI.h"
#include "qvOSProcessEnumerator.h"
#include "qvOSWindowClassEnumerator.h"
#include "qvUIExternalLinks.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// Keeps a box above the client's other windows while it is up: a window shown meanwhile (the
// window a second start asks for, or one that shows itself once its page has loaded) is put
// under it again. Without a window manager nothing else does: the window shown last is on top.
class KeepAbove : public QObject {
public:
    explicit KeepAbove(QWidget* box) : box_(box) { qApp->installEventFilter(this); }
    ~KeepAbove() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || watched == box_ || !watched->isWidgetType()) return false;
        const auto* window = static_cast<QWidget*>(watched);
        const Qt::WindowType type = window->windowType();
        if (!window->isWindow() || type == Qt::ToolTip || type == Qt::Popup) return false;
        QTimer::singleShot(0, box_, [box = box_] {
            box->raise();
            box->activateWindow();
        });
        return false;
    }

private:
    QWidget* box_;
};

}  // namespace

void showCriticalBox(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    KeepAbove above(&box);
    box.exec();
}

namespace {
constexpr int kQuitDelayMs = 6000;

ApplicationEnvironment withDefaults(ApplicationEnvironment environment) {
    if (!environment.criticalBox) environment.criticalBox = showCriticalBox;
    return environment;
}
}  // namespace

Application::Impl::Impl(const ApplicationEnvironment& environment)
    : info(qvAPP::VPN::Application::buildId(), "Quenvar VPN", qvAPP::VPN::Application::version()),
      startup(info),
      reachability(true, environment.reachability),
      mainMenu(session, &accounts, &account, nullptr),
      messageClient(io),
      serviceInterface(messageClient, qvAPP::writeCommand),
      inApp(&mainMenu),
      tray(QString::fromStdString(info.version()), &notifications),
      notifications(environment.decisions.notificationTimer ? environment.decisions.notificationTimer() : nullptr),
      updates(account, &notifications, &tray, &menu, &inApp),
      torrents(&notifications, &tray, &account,
               environment.decisions.torrentDetector ? environment.decisions.torrentDetector() : BTCheckerController::Seams()),
      vpn(&serviceInterface, &notifications, &tray, &inApp, &reachability),
      loginController(&accounts, &notifications, &tray),
      registerController(&accounts, &notifications, &tray),
      regions(account, session, &notifications, &menu, &tray, &inApp, nullptr),
      menu(session, &regions, regions.regionMenu(), account, settings, &notifications, &tray, nullptr),
      applet(nullptr),
      bandwidth(logins, nullptr),
      features(nullptr),
      wifiSecurity(&mainMenu, &settings, &menu, &logins, &connections, &wifiWarning),
      wifiOnboarding(nullptr),
      wifiWarning(nullptr),
      torrentNotification(nullptr, Qt::WindowFlags()),
      environment_(withDefaults(environment)) {
    const char* locale = std::getenv("QV_LOCALE");
    qvAPI::setClientLocale(locale ? std::string(locale) : settings.locale());
    wifiSecurity.setCollaborators({[this] { return logins.isLoggedOut(); }, [this] { return logins.isInitial(); },
                                   [this] { return connections.isConnected() || connections.isConnecting(); },
                                   [this](bool on) { menu.setWifiSecurityEncryptStatus(on); },
                                   [this](bool on) { menu.setWifiSecurityNotificationStatus(on); }});
    vpn.setMainWindow(&mainMenu);
    updates.setMainWindow(&mainMenu);
    regions.setMainWindow(&mainMenu);
    vpn.setRegionNames([this](const std::string& code) {
        const qvGEO::RegionPtr region = regions.findRegion(code);
        return region ? region->name() : std::string();
    });
    setUnseenLinkFailureNotice([this](const QString& message) { showLinkNotOpened(message); });
}

Application::Impl::~Impl() {
    setUnseenLinkFailureNotice(nullptr);
    reachability.stop();
    // A reachability check answers without waiting for its attempt (a dead resolver would hold
    // it): what is still running of one ends here, while the log it writes to still lives.
    qvNET::NCSI::endAbandonedAttempts();
    stopIPC();
}

void Application::Impl::initApp(int& argc, char** argv) {
    QV_LOG_INFO(kLog, "===initApp===");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    firstUse = Application::isFirstUse(argc, argv);
    // The tray icon and the window first, so the user has them as soon as can be. The window's
    // own window is made now, hidden, while the tray tool runs; it is styled and laid out when it
    // first shows. The tool is started only here, once main holds the single-instance lock: a
    // second copy never runs it.
    launchTrayTool();
    setWidgetPosition();
    mainMenu.winId();
    if (trayTool) trayTool->wait();
    tray.show();
    {
        qvOS::ProcessEnumerator processes;
        processes.refresh();
        processes.clear();
        qvOS::WindowClassEnumerator windows;
        windows.refresh();
        windows.clear();
    }
    const boost::filesystem::path resources = info.path(qvAI::kApplicationResourcePath);
    qvNET::CertificateManager::instance().add("root", (resources / "root.pem").string());
    qvNET::CertificateManager::instance().add("cacert", (resources / "cacert.pem").string());
    mainMenu.ui->retranslateUi(&mainMenu);
    regions.setupMenu();
    menu.setupMenu();
    menu.hideUpdate();
    // Attached now and kept: the first right click on the icon finds it (qvUISystemIconViewController.h).
    setContextMenu();
    mainMenu.installSettingsMenu(menu.menu());
    mainMenu.installRegionMenu(menu.regionMenu());
    menu.setSignedInLayout(false);
    menu.mainMenu = &mainMenu;
    bandwidth.setAccount(account);
    features.setAccount(account);
    mainMenu.setSubscriberEmail(&account);
    updates.startTimer();
    reachability.start();
    showPage(mainMenu.ui->connectingToAPIProxy);

    initConnections();
    initLoginStateMachine();
    initLoginStateHandlers();
    logins.machine()->setInitialState(logins.initialState());
    logins.machine()->start();
    initConnectionStateMachine();
    initConnectionStateHandlers();
    connections.machine()->setInitialState(connections.disconnectedState());
    connections.machine()->start();
    initReachability();
}

void Application::Impl::launchTrayTool() {
    if (environment_.runTrayTool) {
        environment_.runTrayTool();
        return;
    }
    trayTool = std::make_unique<TrayToolRun>(
        trayToolCommand(QCoreApplication::applicationDirPath(), info.windowsVersion()));
}

void Application::Impl::onAboutToQuit() {
    mainMenu.hide();
    mainMenu.setOnboardingPending();  // from now on the window ignores sleep and wake
    wifiSecurity.hideUnsecureNetworkWarning();
    bandwidth.stopTimer();
    features.stopTimer();
    reachability.stop();
    // Connected and Reconnecting stop, Connecting cancels; the controller stops a tunnel it
    // finds up whichever it is asked.
    stopVPN();
    QV_LOG_INFO(kLog, "Quitting Quenvar VPN...");
    notifications.setSuppressed(true);
    tray.hide();
    QTimer::singleShot(kQuitDelayMs, qApp, &QCoreApplication::quit);
    QV_LOG_INFO(kLog, "Successful Graceful Close of Quenvar VPN, Bye!");
}

void Application::Impl::onInitialized() { QV_LOG_DEBUG(kLog, "Application initialized."); }

void Application::Impl::anotherICS() { QV_LOG_INFO(kLog, "It's available"); }

void Application::Impl::setWidgetPosition() { mainMenu.setLocation(0, 0); }

void Application::Impl::showPage(QWidget* page) { mainMenu.ui->stackedWidget->setCurrentWidget(page); }

QWidget* Application::Impl::currentPage() const { return mainMenu.ui->stackedWidget->currentWidget(); }

QString Application::Impl::currentPageName() const {
    const QWidget* page = currentPage();
    return page ? page->objectName() : QString();
}

void Application::Impl::setContextMenu() { tray.setIconContextMenu(menu.menu()); }

}  // namespace qvUI
