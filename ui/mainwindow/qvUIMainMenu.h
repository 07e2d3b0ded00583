#pragma once
// qvUI::MainMenu: the client's main window, the frameless 346 x 457 panel that opens above the
// notification area. Its generated form (ui, Ui_qvUIMainMenu) holds every page: welcome, sign-in,
// account creation, about, the notice pages, and under menuPage the free and paid plan pages
// with the map, usage graph, rewards, upgrade and torrent pages.
//
// Files along the window's seams:
//     qvUIMainMenu.cpp            construction, events, about page, hiding and placing, the
//                                 request error check, the button-reset timer
//     qvUIMainMenuOnboarding.cpp  onboarding hand-off, show-me message, sleep and wake
//     qvUIMainMenuPlans.cpp       plan area: data-warning layout, the map, torrent pages, flag
//     qvUIMainMenuGraphs.cpp      usage and ad-tracker graphs
//     qvUIMainMenuRewards.cpp     the rewards panel and the two social rewards
//     qvUIMainMenuDevices.cpp     add-device and e-mail flows
//     qvUIMainMenuLinks.cpp       account links, sharing, terms and notices
//     qvUIMainMenuTabs.cpp        the plan tab bar
//     qvUIMainMenuUsage.cpp       what the tray shows in the plan pages: a usage report, the
//                                 ad-tracker status, the page the window opens on
//
// Ownership: one instance, built and owned by the client application, with no parent. The form
// object is owned here; its widgets, the map (child of the plan page that shows it) and the
// timer are owned by Qt's object tree; the onboarding and Facebook dialogs are owned here, made
// on first use (the web engine is loaded only then, see qvUIWebDialogs.h) and always top-level
// windows. The account list and the current account are not owned.
//
// Threads: the window, its form, dialogs and timer belong to the GUI thread. Web requests run on
// the shared pool through `m_tasks` (qvUIWindowTasks.h): their completion handlers run on the pool
// thread, touch no widget (checkForRequestErrors reads only the request) and hand widget work to
// the GUI thread through `m_tasks` too. The destructor closes `m_tasks` first, so no completion runs
// on a window that is going away. The window's state (its flags, counters and the last replies)
// is private and GUI-thread only: other components read and change it through the named
// operations below, each of which says who calls it.
#include <QMenu>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qvACCFeatureCounter.h"
#include "qvACCSubscriberRewardsRequest.h"
#include "qvUINewestAnswer.h"
#include "qvUIWebDialogs.h"
#include "qvUIWindowTasks.h"

class QLabel;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class Ui_qvUIMainMenu;

namespace qvAPI {
class Request;
}

namespace qvACC {
class BandwidthUsage;
class ReferralLink;
class RequestDownloadLinkEmail;
class SMSDownloadLinks;
class UpdateSubscriber;
}  // namespace qvACC  (VPN::Account and VPN::AccountsContainer: qvUIWebDialogs.h)

namespace qvUI {

class LightMaps;
class SystemMessages;
struct UsageFigures;

class MainMenu : public QWidget {
    Q_OBJECT
public:
    MainMenu(qvACC::VPN::AccountsContainer* accounts, qvACC::VPN::Account* account, QWidget* parent = nullptr);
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

    // The window's state. Each value has its operations here and nowhere else: the window
    // changes most of it itself, other components through the operations named below. All of
    // it belongs to the GUI thread, where every caller runs (the controllers hand their other
    // threads' reports to it before they touch the window).
    //
    // The plan the pages show and the run's usage warnings: the usage presentation
    // (showUnlimitedUsage, showLimitedUsage, lockAtAllowanceEnd) keeps them; resetPlanState
    // starts them over at sign-out.
    bool freePlan() const { return m_freePlan; }  // the subscriber is on the free plan
    void setFreePlan(bool freePlan) { m_freePlan = freePlan; }
    bool homeSelected() const { return m_homeSelected; }  // a plan's home tab was selected once
    int usagePercent() const { return m_usagePercent; }   // of the last report, uncapped (0: unlimited)
    int bandwidthWarningCount() const { return m_bandwidthWarningCount; }  // warning pages shown
    int overBandwidthCount() const { return m_overBandwidthCount; }  // locks at the allowance's end
    void resetPlanState();
    // At sign-out: the last replies of the window's requests (rewards, referral link, usage
    // counters) are forgotten, and the answers of its requests still out, which are the
    // account's that signs out, will be dropped. What the account's usage and feature reports
    // drew (the usage figures, the torrent page's ad-tracker line) says "Loading..." or nothing.
    void forgetAccountReplies();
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

    // The last successful replies of the window's requests, kept for the whole run and replaced
    // on the GUI thread only.
    const qvACC::FeatureCounter& featureCounters() const { return m_featureCounters; }
    const qvACC::SubscriberRewardsRequest& rewards() const { return m_rewards; }
    const std::string& referralLink() const { return m_referralLink; }
    const std::string& referralEmailTemplate() const { return m_referralEmailTemplate; }
    // The token of the last Facebook sign-in (facebookAuthenticated); empty before.
    const QString& facebookAccessToken() const { return m_facebookAccessToken; }
    // Reward code -> the label of that reward's detail page showing its title / description
    // (null for rewards without a detail page of their own). Filled by the constructor.
    const std::map<std::string, QLabel*>& rewardTitleLabels() const { return m_rewardTitleLabels; }
    const std::map<std::string, QLabel*>& rewardDescriptionLabels() const { return m_rewardDescriptionLabels; }

    // The web dialogs, made and wired on first use; null when the web dialogs cannot be loaded.
    FacebookWindow* facebookDialog();
    OnboardingWindow* onboardingDialog();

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

    // Rewards, graphs, add-device and e-mail flows, links and sharing.
    void updateSubscriberEmailText();
    void drawGraph();
    void drawAdTrackerGraph();
    void drawRewards();
    // One account page at a time (qvUIMainMenuLinks.cpp): while one is being opened, another
    // call opens nothing.
    void openAccountLink(const QString& url);
    void openUpgradeLink();
    bool isOpeningAccountLink() const;
    void postStatusOnFacebook();

    // What the tray menu controller shows in the plan pages (qvUIMainMenuUsage.cpp).
    //
    // The usage presentation: what a usage report of the web API shows. The tray menu controller
    // calls it for each report and adds the tray menu's usage line and the pop-ups: showPlanName,
    // then showUnlimitedUsage or showLimitedUsage; at an enforced end of the allowance,
    // lockAtAllowanceEnd once it has had the VPN stopped.
    enum class UsageShown {
        Home,          // below 80 %, or past the run's two warnings
        FirstWarning,  // the warning page at 80..99 %, the first time this run
        Warning,       // the same, the second time
        AllowanceEnd,  // 100 % or more (the over-allowance page only while connected)
    };
    void showPlanName(const std::string& planName);
    // showMapAgain: the previous report was limited, or there was none.
    void showUnlimitedUsage(bool showMapAgain);
    UsageShown showLimitedUsage(const qvACC::BandwidthUsage& report, bool connected);
    // The power controls locked on the enforced over-allowance page, twice a run.
    void lockAtAllowanceEnd();
    // The ad-tracker lines for the feature status of the web API (on the free plan the map's
    // line keeps offering the upgrade); the state stays for the next usage report's plan.
    void showAdTrackerBlocking(bool on);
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
    void on_free_reward_list_itemClicked(QListWidgetItem* item);
    void on_free_reward_email_resend_clicked();
    void on_free_reward_email_update_email_clicked();
    void on_free_reward_twitter_follow_clicked();
    void on_free_reward_facebook_like_clicked();
    void on_free_reward_generic_clicked(int rewardIndex);
    void on_register_terms_btn_clicked();
    void on_map_page_adtracker_upgrade_clicked();
    void on_free_reward_add_device_v3_email_clicked();
    void on_free_reward_add_device_v3_sms_clicked();
    void on_free_reward_add_device_v3_update_clicked();
    void on_free_reward_send_sms_phone_textChanged(QString arg1);
    void on_free_reward_send_sms_send_clicked();
    void on_free_reward_send_sms_phone_returnPressed();
    void on_free_reward_update_email_address_textChanged(QString arg1);
    void on_free_reward_update_email_ok_clicked();
    void on_free_reward_update_email_address_returnPressed();
    void on_free_reward_update_email_confirm_submit_clicked();
    void on_free_reward_update_email_return_clicked();
    void on_free_rewards_add_device_v3();
    void on_free_rewards_update_email();
    void on_free_reward_love_facebook_clicked();
    void on_free_reward_love_twitter_clicked();
    void on_free_reward_love_email_clicked();
    void on_free_reward_love_copy_and_paste_clicked();
    void on_free_reward_share_facebook_return_clicked();
    void on_free_reward_share_facebook_post_clicked();
    void on_free_reward_add_device_v3_resend_clicked();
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
    // Rewards panel (qvUIMainMenuRewards.cpp), add-device and e-mail flows (qvUIMainMenuDevices.cpp),
    // the tab bar (qvUIMainMenuTabs.cpp). Completion handlers run on the pool thread.
    void updateRewardsCall();
    void updateReferralLinkCall();
    void updateRewardsHelper(qvACC::SubscriberRewardsRequest& request, unsigned asked);
    // The rewards panel's line that says its newest request failed (hidden after a success).
    void showRewardsFailed(bool failed);
    void onReferralLinkComplete(qvACC::ReferralLink& request, unsigned asked);
    void reportRewardDone(const char* code);
    void onRequestDownloadLinkEmailComplete(qvACC::RequestDownloadLinkEmail& request);
    void onSMSDownloadLinkRequestComplete(qvACC::SMSDownloadLinks& request);
    // The GUI thread's part of the two completions: failed, with the user's message for it.
    void downloadLinksEmailed(bool failed, const QString& error);
    void downloadLinksTexted(bool failed, const QString& error);
    // Pool thread: whether a request the user started failed (anything but the server's
    // success), and the message that says why.
    bool requestFailed(int networkCode, const qvAPI::Request& request, QString* message);
    // A page's status line says why its request failed (lead: what failed, said first when the
    // line is on another page than the request's button); one of a scrolled page comes into view.
    void showRequestError(QLabel* status, const QString& error, QScrollArea* area = nullptr,
                          const QString& lead = QString());
    void showUnseenMessage(QWidget* contents);
    void scrollIntoView(QScrollArea* area, QWidget* line);
    // `from`: the address of the account that asked; `address`: the one sent.
    void onUpdateSubscriberComplete(qvACC::UpdateSubscriber& request, const std::string& from,
                                    const std::string& address);
    void emailAddressUpdated(bool failed, const QString& error, const std::string& from, const std::string& address);
    struct StatusLine {
        QLabel* status;
        QScrollArea* area;
    };
    // The status line of the page the address change was begun from (m_updateEmailOrigin).
    StatusLine updateEmailOriginStatus() const;
    bool rewardPageCurrent(const QWidget* page) const;  // the free plan shows this reward page
    void sendDownloadLinksBySMS();
    void openUpdateEmailPage(int origin);
    void confirmUpdateEmail();
    void resendConfirmationEmail();
    void confirmationEmailSent(bool failed, const QString& error);
    void holdButtonUntilReset(QPushButton* button, const QString& text);
    void showButtonBusy(QPushButton* button, const QString& text);
    void restoreButton(QPushButton* button, const QString& text);
    void showAccountLinkBusy(bool busy);
    void startButtonResetTimer();
    void selectFreeTab(QPushButton* selected);
    void selectPaidTab(QPushButton* selected);
    void hideMapForTab();
    // The usage presentation's steps (qvUIMainMenuUsage.cpp).
    void moveMapTo(QWidget* page);
    void showFreeHomeAfterPlanChange();
    // The map's ad-tracker value for the plan shown and the last feature status.
    QString adTrackerValue() const;
    // The usage figures and the torrent page's ad-tracker line as before a first report.
    void forgetUsageShown();
    void showUsageWarning(const UsageFigures& figures);
    void showUsageFigures(const UsageFigures& figures);

private:
    // Shows the window un-minimised, raised and active.
    void showWindow();
    void buildFrame();
    void addPages();
    void setStyleSheets();
    void buildMap();
    void connectWidgets();

    // The usage graphs' request: its reply replaces m_featureCounters and is drawn
    // (qvUIMainMenuGraphs.cpp).
    void requestCounters(const char* startText, const char* doneText);

    friend struct MainMenuProbe;  // tests: replies planted without the web API

    qvACC::VPN::AccountsContainer* m_accounts;  // not owned
    qvACC::VPN::Account* m_account;             // not owned
    // The window's state (GUI thread), with the operations above.
    bool m_freePlan = false;
    bool m_homeSelected = false;
    int m_usagePercent = 0;
    int m_bandwidthWarningCount = 0;
    int m_overBandwidthCount = 0;
    bool m_onboardingPending = true;
    bool m_firstUse = false;
    bool m_regionSwitchInProgress = false;
    bool m_updateWaiting = false;
    bool m_torrentRegion = false;
    int m_lastEventType = 0;
    // Ad tracker blocking as the last feature status of the account gave it; none before the
    // first and after a sign-out (forgetAccountReplies).
    std::optional<bool> m_adTrackerBlocking;
    int m_updateEmailOrigin = 0;  // 0: the address page was opened from add-device, 1: from e-mail confirmation
    qvACC::FeatureCounter m_featureCounters;
    qvACC::SubscriberRewardsRequest m_rewards;
    std::string m_referralLink;
    std::string m_referralEmailTemplate;
    QString m_facebookAccessToken;
    std::map<std::string, QLabel*> m_rewardDescriptionLabels;
    std::map<std::string, QLabel*> m_rewardTitleLabels;
    // The window's web requests: started through it, closed first by the destructor.
    WindowTasks m_tasks;

    std::unique_ptr<SystemMessages> m_systemMessages;
    QWidget* m_previousPage = nullptr;  // the main stack's page that about() left, until restored
    std::unique_ptr<FacebookWindow> m_facebookDialog;
    std::unique_ptr<OnboardingWindow> m_onboardingDialog;
    bool m_onboardingStopped = false;  // stopOnboarding ended the load in progress
    bool m_resendingConfirmation = false;  // the confirmation e-mail's request runs (GUI thread)
    bool m_emailingDownloadLinks = false;  // the download links' e-mail request runs (GUI thread)
    bool m_textingDownloadLinks = false;   // the download links' SMS request runs (GUI thread)
    bool m_updatingEmail = false;          // the address change's request runs (GUI thread)
    // Scrolled pages whose status line got a message while out of sight: scrolled into view when
    // the page next shows (GUI thread).
    std::map<QScrollArea*, QLabel*> m_unseenMessages;
    QString m_smsSendSheet;                // the SMS page's send button's own sheet while it sends
    // Answers come back in any order: the rewards panel and the two graphs each show the answer
    // of their newest request that has one (GUI thread), never an older one over a newer one.
    NewestAnswer m_rewardsAnswer;
    NewestAnswer m_countersAnswer;
    NewestAnswer m_referralAnswer;
    bool m_openingAccountLink = false;     // an account page's auto-login request runs (GUI thread)
    // The upgrade buttons' own text and sheet while they say "Opening...".
    std::map<QPushButton*, std::pair<QString, QString>> m_linkButtonLooks;
};

// The solid blue button sheet of the reward pages' buttons, and the white one they wear while
// busy or done.
extern const char kButtonNormalStyle[];
extern const char kButtonBusyStyle[];

}  // namespace qvUI
