#pragma once
// qvUI::MainMenu: the client's main window, the frameless 346 x 457 panel that opens above the
// notification area. Its generated form (ui, Ui_qvUIMainMenu) holds every page: welcome, sign-in,
// account creation, about, the notice pages, and under menuPage the free and paid plan pages
// with the map, usage graph, rewards, upgrade and torrent pages.
//
// What the window shows of the account signed in it reads from the account's session
// (qvUIAccountSession.h), which holds the account's state and drops it at a sign-out: the window
// then shows nothing of it (showAccountState), and the next account's pages show no plan until
// its first usage report names one. The pages that ask the web API themselves own their requests
// and busy state: the usage graphs (qvUIUsagePages.h), the rewards panel (qvUIRewardsPanel.h),
// the add-device pages (qvUIDevicePages.h) and the address change (qvUIAddressChange.h); they
// share the status lines and busy buttons of qvUIPageStatus.h.
//
// Files along the window's seams:
//     qvUIMainMenu.cpp            construction, events, about page, hiding and placing, the
//                                 request error check, the button-reset timer, the account's
//                                 state shown (sign-in, sign-out)
//     qvUIMainMenuOnboarding.cpp  onboarding hand-off, show-me message, sleep and wake
//     qvUIMainMenuPlans.cpp       plan area: data-warning layout, the map, torrent pages, flag
//     qvUIMainMenuLinks.cpp       account links, sharing, terms and notices
//     qvUIMainMenuTabs.cpp        the plan tab bar
//     qvUIMainMenuUsage.cpp       what the tray shows in the plan pages: a usage report, the
//                                 ad-tracker status, the page the window opens on
//
// Ownership: one instance, built and owned by the client application, with no parent. The form
// object and the page parts are owned here; the form's widgets, the map (child of the plan page
// that shows it) and the timer are owned by Qt's object tree; the onboarding and Facebook dialogs
// are owned here, made on first use (the web engine is loaded only then, see qvUIWebDialogs.h)
// and always top-level windows. The session, the account list and the current account are not
// owned.
//
// Threads: the window, its form, parts, dialogs and timer belong to the GUI thread. Web requests
// run on the shared pool through `m_tasks` (qvUIWindowTasks.h): their completion handlers run on
// the pool thread, touch no widget (checkForRequestErrors reads only the request) and hand widget
// work to the GUI thread through `m_tasks` too. The destructor closes `m_tasks` first, so no
// completion runs on a window that is going away. The window's own state (its flags) is private
// and GUI-thread only: other components read and change it through the named operations below,
// each of which says who calls it.
#include <QMenu>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "qvUIAccountSession.h"
#include "qvUIWebDialogs.h"
#include "qvUIWindowTasks.h"

class QPushButton;
class Ui_qvUIMainMenu;

namespace qvAPI {
class Request;
}

namespace qvACC {
class BandwidthUsage;
}  // namespace qvACC  (VPN::Account and VPN::AccountsContainer: qvUIWebDialogs.h)

namespace qvUI {

class AddressChange;
class DevicePages;
class LightMaps;
class PageStatus;
class RewardsPanel;
class SystemMessages;
class UsagePages;
struct UsageFigures;

class MainMenu : public QWidget {
    Q_OBJECT
public:
    MainMenu(AccountSession& session, qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account,
             QWidget* parent = nullptr);
    ~MainMenu() override;

    // The generated form: the application, the tray-menu controller and the sign-in and
    // account-creation flows reach its widgets directly.
    Ui_qvUIMainMenu* ui;
    // The world map, a child of free_map_page or paid_map_page (showMap moves it).
    LightMaps* map;
    // A parentless menu the client application fills and refreshes; the window never shows it.
    QMenu menu;
    // Its timeout restores the reward pages' buttons (timerDone); the add-device, e-mail and
    // sharing flows make it single-shot and start it.
    QTimer buttonResetTimer;

    // The account signed in, whose state the pages show, and the parts that ask for it.
    AccountSession& session() const { return m_session; }
    UsagePages& usagePages() const { return *m_usagePages; }
    RewardsPanel& rewardsPanel() const { return *m_rewardsPanel; }

    // The plan the pages show and the plan's warnings, as the account's last usage report says
    // and the usage presentation (showLimitedUsage and its kin) keeps them in the account's state.
    bool freePlan() const { return m_session.state().freePlan(); }  // the subscriber is on the free plan
    bool homeSelected() const { return m_session.state().homeSelected; }  // a plan's home tab was selected once
    int usagePercent() const;  // of the last report (0: unlimited, or none yet)
    int bandwidthWarningCount() const { return m_session.state().bandwidthWarningCount; }  // warning pages shown
    int overBandwidthCount() const { return m_session.state().overBandwidthCount; }  // locks at the allowance's end
    // Not signed in or onboarded in this run: set at construction and by the application at
    // sign-out and quit, cleared by the sign-in and account-creation flows on success. While set,
    // the window ignores sleep and wake, and a second start opens the onboarding.
    bool onboardingPending() const { return m_onboardingPending; }
    void setOnboardingPending() { m_onboardingPending = true; }
    void clearOnboardingPending() { m_onboardingPending = false; }
    // First start after installation (the application's start argument): launchOnboarding opens
    // the onboarding even for a saved account.
    bool firstUse() const { return m_firstUse; }
    void setFirstUse(bool firstUse) { m_firstUse = firstUse; }
    // A region the user picked is being switched to: set by the region controller, cleared by
    // the VPN connection controller once its discovery ends and by the application when the
    // attempt is cancelled or the service is lost. The connecting states show the switch's own
    // notice meanwhile.
    bool regionSwitchInProgress() const { return m_regionSwitchInProgress; }
    void setRegionSwitchInProgress() { m_regionSwitchInProgress = true; }
    void clearRegionSwitchInProgress() { m_regionSwitchInProgress = false; }
    // An update waits to be installed: from the update controller's alert (showUpdateAlert) on,
    // for the rest of the run; the application shows the update strip again on entering
    // Connected, which clears the strip.
    bool updateWaiting() const { return m_updateWaiting; }
    // The VPN runs in the torrent-permitting region: between torrentEnterRegion and
    // torrentLeaveRegion.
    bool torrentRegion() const { return m_torrentRegion; }
    // The type of the last event event() passed on: an Enter right after a StatusTip is swallowed.
    int lastEventType() const { return m_lastEventType; }

    // The web dialogs, made and wired on first use; null when the web dialogs cannot be loaded.
    FacebookWindow* facebookDialog();
    OnboardingWindow* onboardingDialog();

    // The settings button opens the tray icon's menu, the region button the tray's region menu:
    // the tray opens both too (qvUISharedMenuButton.h).
    void installSettingsMenu(QMenu* menu);
    void installRegionMenu(QMenu* menu);
    // The settings button's picture that tells an update is ready; the update now waits to be
    // installed (updateWaiting).
    void showUpdateAlert();
    void setSubscriberEmail(qvACC::VPN::Account* account);

    // The check every completion handler runs first, on the thread that ran the request. True:
    // the request failed (transfer failure, HTTP error, an answer that cannot be read, API error)
    // and the handler stops. The session error codes 20, 21 and 3304 also raise
    // invalidAPISession with the API's message.
    bool checkForRequestErrors(int networkCode, const qvAPI::Request& request);

    // The platform's messages to the window (qvUISystemMessages.h): the show-me message of a
    // second start and the power broadcast with its event (4 suspend, 18 resume). Returns true
    // when the message was handled. The window receives them once the client application has
    // called systemMessages().listen() (at start-up, after it took the single-instance lock).
    bool handleSystemMessage(unsigned message, unsigned long parameter);
    SystemMessages& systemMessages() { return *m_systemMessages; }

    // Plan area.
    bool canShowMap();
    void showMap(bool show);
    void torrentEnterRegion(const QString& regionName, const QString& publicIP);
    void torrentLeaveRegion();
    void torrentStillOpen(const QString& appName);
    bool torrentVisible();
    void showTorrentWithinRegion();
    void setRegionFlag(const std::string& countryCode);

    // The add-device page's text with the subscriber's address.
    void updateSubscriberEmailText();
    // One account page at a time (qvUIMainMenuLinks.cpp): while one is being opened, another
    // call opens nothing.
    void openAccountLink(const QString& url);
    void openUpgradeLink();
    bool isOpeningAccountLink() const;
    void postStatusOnFacebook();

    // What the tray menu controller shows in the plan pages (qvUIMainMenuUsage.cpp).
    //
    // The usage presentation: what a usage report of the web API shows, with what it changed of
    // the account's plan (AccountSession::takeUsage, which the tray menu controller asks). The
    // controller calls it for each report and adds the tray menu's usage line and the pop-ups:
    // showPlanName, then showUnlimitedUsage or showLimitedUsage; at an enforced end of the
    // allowance, lockAtAllowanceEnd once it has had the VPN stopped.
    enum class UsageShown {
        Home,          // below 80 %, or past the run's two warnings
        FirstWarning,  // the warning page at 80..99 %, the first time this run
        Warning,       // the same, the second time
        AllowanceEnd,  // 100 % or more (the over-allowance page only while connected)
    };
    void showPlanName(const std::string& planName);
    void showUnlimitedUsage(const PlanChange& change);
    UsageShown showLimitedUsage(const qvACC::BandwidthUsage& report, const PlanChange& change, bool connected);
    // The power controls locked on the enforced over-allowance page, twice a run.
    void lockAtAllowanceEnd();
    // The ad-tracker lines for the account's feature status (on the free plan the map's line
    // keeps offering the upgrade).
    void showAdTrackerBlocking();
    // The plan page the window opens on from the tray: the map's home tab, unless a warning page
    // or a page without the map shows; the free plan's graph and rewards are asked for anew.
    void showPlanOnOpen();

signals:
    void hideWidget();
    void hideMenu();
    void gracefulClose();
    void adtrackerClicked();
    void updateDataUsage();
    void invalidAPISession(QString message);
    void sleep();
    void wake();
    void onboardingStarted();   // the onboarding is launched, or its page has loaded
    void onboardingFinished();
    void onboardingLoaded();    // its page has loaded and the dialog shows
    void authenticated(QString subscriberID, QString apiToken);
    void cancelled();

public slots:
    void on_thirdparty_pushbutton_clicked();
    void on_closeButton_clicked();
    void about();
    void on_free_home_clicked();
    void on_paid_home_clicked();
    void updateUsageGraph();
    void updateAdTrackerGraphCall();
    void updateRewards();
    void bandwidthWarning(bool status);
    void setLocation(int x, int y);
    void on_bandwidth_wait_btn_clicked();
    void on_bandwidth_upgrade_btn_clicked();
    void launchOnboarding();
    void onOnboardingAuthenticated(QString subscriberID, QString apiToken);
    void onOnboardingCancelled();
    void onOnboardingClosed();
    void onOnboardingLoaded();

private slots:
    void on_signup_btn_clicked();
    void on_forgot_btn_clicked();
    void on_free_upgrade_clicked();
    void on_free_rewards_clicked();
    void on_free_usage_clicked();
    void on_paid_adtracker_clicked();
    void on_upgrade_btn_clicked();
    void on_over_bandwidth_upgrade_btn_clicked();
    void on_register_terms_btn_clicked();
    void on_map_page_adtracker_upgrade_clicked();
    void on_free_reward_love_facebook_clicked();
    void on_free_reward_love_twitter_clicked();
    void on_free_reward_love_email_clicked();
    void on_free_reward_love_copy_and_paste_clicked();
    void on_free_reward_share_facebook_return_clicked();
    void on_free_reward_share_facebook_post_clicked();
    void on_oxbel_over_bandwidth_upgrade_btn_clicked();
    void on_oxbel_over_bandwidth_earn_free_data_btn_clicked();

public slots:
    void timerDone();
    void resetEmailButton();
    void facebookAuthenticated(QString accessToken);
    void delayedHide();
    void showOnboardingDialog();
    void stopOnboarding();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Empty: the event stays accepted, mouse events do not reach the parent and a close
    // request still closes the window.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void moveEvent(QMoveEvent*) override {}
    void closeEvent(QCloseEvent*) override {}

private:
    // An account signed in or out (the session's began and ended): its pages, forms and lines
    // as they are before anything of an account is known, and no plan's pages until the first
    // usage report names one.
    void showAccountState();
    void showNoPlan();
    bool noPlanShown() const;
    void clearSignInForms();
    // The tab bar (qvUIMainMenuTabs.cpp).
    void selectFreeTab(QPushButton* selected);
    void selectPaidTab(QPushButton* selected);
    void hideMapForTab();
    // The usage presentation's steps (qvUIMainMenuUsage.cpp).
    void moveMapTo(QWidget* page);
    void showFreeHomeAfterPlanChange();
    // The map's ad-tracker value for the plan shown and the account's feature status.
    QString adTrackerValue() const;
    // The usage figures and the torrent page's ad-tracker line as before a first report.
    void forgetUsageShown();
    void showUsageWarning(const UsageFigures& figures);
    void showUsageFigures(const UsageFigures& figures);
    void showAccountLinkBusy(bool busy);
    // Shows the window un-minimised, raised and active.
    void showWindow();
    void buildFrame();
    void addPages();
    void setStyleSheets();
    void buildMap();
    void connectWidgets();

    AccountSession& m_session;                  // not owned
    qvACC::VPN::AccountsContainer* m_accounts;  // not owned
    qvACC::VPN::Account* m_account;             // not owned
    // The window's state (GUI thread), with the operations above.
    bool m_onboardingPending = true;
    bool m_firstUse = false;
    bool m_regionSwitchInProgress = false;
    bool m_updateWaiting = false;
    bool m_torrentRegion = false;
    int m_lastEventType = 0;
    // The window's web requests: started through it, closed first by the destructor.
    WindowTasks m_tasks;
    // The pages with requests of their own, and what they share.
    std::unique_ptr<PageStatus> m_status;
    std::unique_ptr<UsagePages> m_usagePages;
    std::unique_ptr<RewardsPanel> m_rewardsPanel;
    std::unique_ptr<DevicePages> m_devicePages;
    std::unique_ptr<AddressChange> m_addressChange;

    std::unique_ptr<SystemMessages> m_systemMessages;
    QWidget* m_previousPage = nullptr;  // the main stack's page that about() left, until restored
    std::unique_ptr<FacebookWindow> m_facebookDialog;
    std::unique_ptr<OnboardingWindow> m_onboardingDialog;
    bool m_onboardingStopped = false;  // stopOnboarding ended the load in progress
    bool m_openingAccountLink = false;  // an account page's auto-login request runs (GUI thread)
    // The upgrade buttons' own text and sheet while they say "Opening...".
    std::map<QPushButton*, std::pair<QString, QString>> m_linkButtonLooks;
};

}  // namespace qvUI
