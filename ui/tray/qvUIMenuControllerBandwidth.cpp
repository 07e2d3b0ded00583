// The usage presentation of the tray menu controller: each usage report of the bandwidth
// controller becomes the tray menu's usage line and, through the main window's usage
// presentation (MainMenu::showLimitedUsage and its kin, qvUIMainMenuUsage.cpp), the plan pages;
// here also the action pop-ups that offer an upgrade and the stop of the VPN at an enforced end
// of the allowance. The figures themselves are qvUIUsageFigures.h's.
//
//     empty plan name     -> logged, nothing else changes
//     another plan        -> the region list asked for again (AccountSession::takeUsage decides:
//                            never for an account's first plan)
//     unlimited           -> "Your usage: unlimited"
//     limited, >= 100 %   -> connected: a pop-up; enforced: the VPN is stopped (overbandwidth),
//                            then the window locks its power button (twice a run)
//     limited, 80..99 %   -> the pop-up with the first of the window's two warnings
//     limited, otherwise  -> the menu's entries enabled
//
// GUI thread only: reports arrive through a queued signal of the bandwidth controller.
#include <QAction>
#include <QMenu>

#include "qvCORLog.h"
#include "qvUIActionGrowlWidget.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuControllerImpl.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIRegionController.h"
#include "qvUIUsageFigures.h"
#include "qvUIUsagePoll.h"

namespace qvUI {

namespace {

const int kActionPopupMs = 10000000;  // until the user answers
const int kTurnOnVPNAction = 1;
const int kUpgradeAction = 2;
const char kUpgradeTitle[] = "UPGRADE TO UNLIMITED";

// One report's presentation on the tray menu, around the window's.
struct Presenter {
    MenuController::Impl& menu;
    MainMenu& window;
    const PlanChange& change;

    static QString tr(const char* text) { return MenuController::Impl::tr(text); }

    void presentUnlimited() {
        window.showUnlimitedUsage(change);
        if (menu.usageAction != nullptr) {
            menu.usageAction->setText(tr("Your usage: unlimited"));
            for (QAction* action : {menu.usageAction, menu.featureSeparator, menu.adTrackerAction}) action->setVisible(true);
        }
    }

    void presentLimited(const qvACC::BandwidthUsage& report) {
        const UsageFigures figures = UsageFigures::of(report);
        QV_LOG_DEBUG(kLog, "Bandwidth Usage: " << UsageFigures::usagePercent(report) << "% of " << report.dataLimit()
                                               << " " << report.dataLimitUnit() << " used");
        const bool connected = menu.statusAction != nullptr && menu.statusAction->text() == tr("Quenvar protection: on");
        switch (window.showLimitedUsage(report, change, connected)) {
            case MainMenu::UsageShown::AllowanceEnd:
                if (connected) {
                    menu.showActionNotification(tr("You've reached your bandwidth limit"),
                                                tr("Upgrade now for UNLIMITED data protection on all of your devices!"),
                                                tr(kUpgradeTitle), ":/redalert.png", kUpgradeAction);
                }
                if (report.enforceEdgeAccess()) {
                    // The VPN stops first: what its stop changes on the window comes before the lock.
                    emit menu.owner->overbandwidth();
                    window.lockAtAllowanceEnd();
                }
                break;
            case MainMenu::UsageShown::FirstWarning:
                menu.showActionNotification(
                    tr("You've used %1% of your data protection!").arg(figures.percent),
                    tr("This is just a friendly reminder that you have %1 of data protection remaining.")
                        .arg(figures.remaining),
                    tr(kUpgradeTitle), ":/honk.png", kUpgradeAction);
                break;
            case MainMenu::UsageShown::Warning:
                break;
            case MainMenu::UsageShown::Home:
                menu.setMenuEnabled(true);
                break;
        }
        if (menu.usageAction != nullptr) {
            menu.usageAction->setText(figures.usageLine);
            menu.usageAction->setVisible(true);
            menu.featureSeparator->setVisible(true);
            menu.adTrackerAction->setVisible(false);
            menu.dataCompressionAction->setVisible(false);
        }
    }
};

}  // namespace

void MenuController::onUpdateBandwidthStatus(const qvACC::BandwidthUsage& usage) { impl_->updateBandwidthStatus(usage); }

int MenuController::usagePercent() const { return UsageFigures::usagePercent(impl_->session.state().lastUsage()); }

bool MenuController::isOverBandwidth() const {
    return UsageFigures::isOverBandwidth(impl_->session.state().lastUsage());
}

void MenuController::onActionGrowlClicked() {
    impl_->notifications->setSuppressed(false);
    impl_->notifications->cancelAll();
    if (pendingAction == kTurnOnVPNAction) {
        emit turnOnVPN();
    } else if (pendingAction == kUpgradeAction && mainMenu != nullptr) {
        mainMenu->openUpgradeLink();
    }
}

void MenuController::Impl::showActionNotification(const QString& title, const QString& text, const QString& button,
                                                  const QString& image, int action) {
    if (owner->mainMenu != nullptr && owner->mainMenu->isVisible()) return;
    owner->pendingAction = action;
    // The pop-up is made in the bottom-right corner of the available area, 20 px from its edges,
    // where it stays: it fills its frame, so any further move would put it off the screen.
    NotificationWidget::Pointer popup = NotificationWidget::createAction(title, text, button, image);
    accountPopup = popup->actionContent;
    connect(popup->actionContent, &ActionGrowlWidget::actionBtnClicked, owner, &MenuController::onActionGrowlClicked);
    notifications->cancelAll();
    notifications->show(popup, kActionPopupMs);
    notifications->setSuppressed(true);
}

void MenuController::Impl::updateBandwidthStatus(const qvACC::BandwidthUsage& report) {
    const PlanChange change = session.takeUsage(report);
    if (!change.taken) {
        QV_LOG_DEBUG(kLog, "Bad server response. Keep stale values...");
        return;
    }
    if (change.otherPlan && regions != nullptr) regions->performGeoListRequest();
    setUsageRefreshSeconds(report.usageRefresh());
    applyUpgradeEntry();
    MainMenu* window = owner->mainMenu;
    if (window == nullptr) return;
    window->showPlanName(report.planName());
    Presenter presenter{*this, *window, change};
    if (report.isUnlimited()) {
        presenter.presentUnlimited();
    } else {
        presenter.presentLimited(report);
    }
}

// The upgrade entry reads two answers, the last usage report and the feature status: it is decided
// again when either comes (AccountState::upgradeOffered, which offers nothing on a feature status
// that has not come yet). Before the account's first report the entry is the signed-in layout's
// "Loading..." (showReportsLoading).
void MenuController::Impl::applyUpgradeEntry() {
    const AccountState& state = session.state();
    if (upgradeAction == nullptr || !state.usage) return;
    const bool offered = state.upgradeOffered();
    if (offered) upgradeAction->setText(tr("Upgrade now"));
    upgradeAction->setVisible(offered);
}

}  // namespace qvUI
