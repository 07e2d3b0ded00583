// The tray menu's actions: the feature toggles (through the web API), launch at start-up, the
// links, the troubleshooting logs, and opening and closing the main window.
//
// A feature toggle sends the opposite of the account's state and changes nothing until the answer
// arrives; its completion runs on the pool thread and only posts the new state to the GUI thread.
// The account's state changes only with an answer (one for the account that asked), so two clicks
// before it send the same value.
#include <QAction>
#include <QMenu>
#include <QUrl>

#include "qvACCFeatureToggle.h"
#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvUIAboutController.h"
#include "qvUIExternalLinks.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuController.h"
#include "qvUIMenuControllerImpl.h"
#include "qvUITroubleshootingLogs.h"

namespace qvUI {

namespace {

QString hostSetting(qvCOR::Setting setting) { return QString::fromStdString(qvCOR::setting(setting)); }

}  // namespace

// Feature toggles.

void MenuController::onUpdateFeatureStatus(const qvACC::FeatureRequest& request) {
    impl_->session.takeFeatures(request);
    const AccountState& state = impl_->session.state();
    impl_->setFeatureStatus(state.featureOn(kDataCompressionFeature) ? kDataCompressionOn : kDataCompressionOff);
    impl_->setFeatureStatus(state.featureOn(kAdTrackerFeature) ? kAdTrackerOn : kAdTrackerOff);
    impl_->applyUpgradeEntry();
}

bool MenuController::isTorrentAllowed() { return impl_->session.state().torrentAllowed(); }

void MenuController::onDataCompressionClicked() {
    impl_->toggleFeature(kDataCompressionFeature, &MenuController::onDataCompressionCompleted);
}

void MenuController::onAdTrackerClicked() {
    impl_->toggleFeature(kAdTrackerFeature, &MenuController::onAdTrackerCompleted);
}

void MenuController::onDataCompressionCompleted(const qvACC::FeatureToggle& request, unsigned ticket) {
    impl_->featureToggled(request, kDataCompressionFeature, kDataCompressionOn, kDataCompressionOff, ticket);
}

void MenuController::onAdTrackerCompleted(const qvACC::FeatureToggle& request, unsigned ticket) {
    impl_->featureToggled(request, kAdTrackerFeature, kAdTrackerOn, kAdTrackerOff, ticket);
}

void MenuController::Impl::toggleFeature(const char* featureId,
                                         void (MenuController::*completed)(const qvACC::FeatureToggle&, unsigned)) {
    const AccountState& state = session.state();
    if (!state.features) return;  // no feature status of the account yet: nothing to switch
    const std::string value = state.featureOn(featureId) ? "false" : "true";
    auto request = std::make_shared<qvACC::FeatureToggle>(state.features->apiToken(), state.features->deviceID(),
                                                          featureId, value);
    MenuController* const controller = owner;
    const AccountSession::Ticket ticket = session.ticket();
    tasks.start(request, [controller, completed, ticket](qvACC::FeatureToggle& done) {
        (controller->*completed)(done, ticket);
    });
}

void MenuController::Impl::featureToggled(const qvACC::FeatureToggle& request, const char* featureId, int onCode,
                                          int offCode, AccountSession::Ticket ticket) {
    const qvAPI::Request& sent = request.request();
    if (request.networkCode() != 0 || sent.statusCode() != qvAPI::kStatusSuccess) {
        // No answer, or one that cannot be read, says nothing of the feature: it stays as shown.
        QV_LOG_WARN(kLog, "Switching " << featureId << " failed (network code " << request.networkCode()
                                       << ", status " << sent.statusCode() << "): its state stays as it was");
        return;
    }
    const bool on = request.feature().on == "true";
    const std::string id = featureId;
    tasks.post([this, id, on, onCode, offCode, ticket] {
        AccountState& state = session.state();
        if (!session.isCurrent(ticket) || !state.features) return;  // asked for an account signed out since
        state.features->feature(id).on = on;
        setFeatureStatus(on ? onCode : offCode);
    });
}

void MenuController::Impl::setFeatureStatus(int code) {
    if (!menu) return;
    switch (code) {
        case kDataCompressionOn: dataCompressionAction->setText(tr("Data compression: on")); return;
        case kDataCompressionOff: dataCompressionAction->setText(tr("Data compression: off")); return;
        case kAdTrackerOn: adTrackerAction->setText(tr("Ad tracker blocking: on")); break;
        case kAdTrackerOff: adTrackerAction->setText(tr("Ad tracker blocking: off")); break;
        default: return;
    }
    if (MainMenu* window = owner->mainMenu) window->showAdTrackerBlocking();
}

// Launch at start-up.

void MenuController::onLaunchAtStartUp() {
    if (impl_->launchAtStartUp.setAppAtStartup(impl_->launchAtStartupAction->isChecked())) {
        QV_LOG_INFO(kLog, "Launch at start setting updated successfully");
    } else {
        QV_LOG_ERROR(kLog, "Error in updating the launch start up setting");
    }
}

// Links.

void MenuController::Impl::openLink(const QString& host, const QString& path) {
    openExternal(QUrl(QStringLiteral("https://") + host + path));
}

void MenuController::onAccounts() {
    if (mainMenu) {
        mainMenu->openAccountLink(QStringLiteral("https://") + hostSetting(qvCOR::Setting::AccountsSiteHost) +
                                  QStringLiteral("/"));
    }
}

void MenuController::onUpgrade() {
    if (mainMenu) mainMenu->openUpgradeLink();
}

void MenuController::onContactSupport() { impl_->openLink(hostSetting(qvCOR::Setting::SupportSiteHost), "/"); }

void MenuController::onPrivacyPolicy() {
    impl_->openLink(hostSetting(qvCOR::Setting::PublicSiteHost), "/privacy_policy");
}

void MenuController::onTermOfService() {
    impl_->openLink(hostSetting(qvCOR::Setting::PublicSiteHost), "/terms_of_service");
}

void MenuController::onTroubleshootingInfo() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (!info) {
        QV_LOG_ERROR(kLog, "Troubleshooting logs: the program's identity is not set");
        return;
    }
    TroubleshootingLogs::collectAndOpenFolder(TroubleshootingLogs::locations(*info));
    if (mainMenu) mainMenu->delayedHide();  // the window and the tray menu make way for the file manager
}

// The main window.

void MenuController::onWidgetShowClicked() {
    if (qvCOR::isDefined("QV_TESTING")) QV_LOG_DEBUG(kLog, "system tray icon clicked");
    if (!mainMenu) return;
    if (mainMenu->isVisible()) {
        hideMenu();
        mainMenu->hide();
        return;
    }
    mainMenu->show();
    mainMenu->activateWindow();
    mainMenu->raise();
    mainMenu->setFocus();
    emit updateWidgetPosition();
    mainMenu->showPlanOnOpen();
}

void MenuController::showOnboarding() {
    MainMenu* window = mainMenu;
    if (window) impl_->tasks.post([window] { window->launchOnboarding(); });
}

// The modal about dialog, for this call only. Nothing in the client connects this slot: the
// menus' "About" raises aboutClicked, which shows the main window's about page.
void MenuController::onAbout() {
    AboutController about;
    about.showAboutDialog();
}

}  // namespace qvUI
