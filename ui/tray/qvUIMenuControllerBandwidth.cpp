// The usage presentation of the tray menu controller: each usage report of the bandwidth
// controller becomes the plan name and usage in the main window, the tray menu's usage line, the
// choice between the paid and the free page sets, the warnings at 80 % and at the end of the
// allowance, and the action pop-ups that offer an upgrade. The figures themselves are
// qvUIUsageFigures.h's.
//
//     empty plan name     -> logged, nothing else changes (the plan name is still remembered)
//     unlimited           -> paid pages, "Your usage: unlimited"; the map is shown when the
//                            previous report was limited (or there was none)
//     limited, >= 100 %   -> connected: the over-allowance page and a pop-up; enforced: the VPN
//                            is stopped (overbandwidth) and, twice a run, the power button locked
//     limited, 80..99 %   -> the warning page, twice a run; the pop-up on the first
//     limited, otherwise  -> the home page (once), leaving a warning page at 80 % or less
//
// The warning counters live on the main window for the whole run. GUI thread only: reports
// arrive through a queued signal of the bandwidth controller.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "qvCORLog.h"
#include "qvUIActionGrowlWidget.h"
#include "qvUIFontFit.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIMenuControllerImpl.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIRegionController.h"
#include "qvUIServerText.h"
#include "qvUIUsageFigures.h"
#include "qvUIUsagePoll.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const int kActionPopupMs = 10000000;  // until the user answers
const int kTurnOnVPNAction = 1;
const int kUpgradeAction = 2;
const char kUpgradeTitle[] = "UPGRADE TO UNLIMITED";

// Moves the map into the plan page, unless it is there already (a move hides it).
void moveMap(MainMenu& window, QWidget* page) {
    if (window.map->parentWidget() != page) window.map->setParent(page);
}

void setPowerControlsEnabled(Ui_qvUIMainMenu* ui, bool enabled) {
    for (QWidget* widget : {static_cast<QWidget*>(ui->menu_vpn_btn), static_cast<QWidget*>(ui->menu_vpn_status_off),
                            static_cast<QWidget*>(ui->menu_vpn_status_on)}) {
        widget->setEnabled(enabled);
    }
}

// One report's presentation on the window and the tray menu.
struct Presenter {
    MenuController::Impl& menu;
    MainMenu& window;

    static QString tr(const char* text) { return MenuController::Impl::tr(text); }

    void presentUnlimited(const qvACC::BandwidthUsage& report) {
        Ui_qvUIMainMenu* ui = window.ui;
        if (!window.homeSelected) {
            window.on_paid_home_clicked();
            window.homeSelected = true;
        }
        window.freePlan = false;
        moveMap(window, ui->paid_map_page);
        ui->plan_menus->setCurrentWidget(ui->paid_plans);
        ui->ad_tracker_text->setText(tr("Ad tracker blocking is:"));
        if (menu.usageAction != nullptr) {
            menu.usageAction->setText(tr("Your usage: unlimited"));
            for (QAction* action : {menu.usageAction, menu.featureSeparator, menu.adTrackerAction}) action->setVisible(true);
        }
        window.usagePercent = 0;
        if (!menu.usage.isUnlimited()) window.showMap(true);
        menu.usage = report;
    }

    void presentLimited(const qvACC::BandwidthUsage& report) {
        Ui_qvUIMainMenu* ui = window.ui;
        menu.usage = report;
        window.freePlan = true;
        moveMap(window, ui->free_map_page);
        ui->plan_menus->setCurrentWidget(ui->free_plans);
        ui->ad_tracker_text->setText(tr("For ad tracker blocking:"));
        const UsageFigures figures = UsageFigures::of(report);
        const int p = UsageFigures::usagePercent(report);
        window.usagePercent = p;
        QV_LOG_DEBUG(kLog, "Bandwidth Usage: " << p << "% of " << report.dataLimit() << " " << report.dataLimitUnit()
                                               << " used");
        if (p >= 100) {
            const bool connected = menu.statusAction != nullptr && menu.statusAction->text() == tr("Quenvar protection: on");
            const bool enforced = report.enforceEdgeAccess();
            if (connected) {
                window.bandwidthWarning(false);
                ui->free_stackedWidget->setCurrentWidget(enforced ? ui->free_oxbel_over_bandwidth_page
                                                                  : ui->free_over_bandwidth_page);
                menu.showActionNotification(tr("You've reached your bandwidth limit"),
                                       tr("Upgrade now for UNLIMITED data protection on all of your devices!"),
                                       tr(kUpgradeTitle), ":/redalert.png", kUpgradeAction);
            }
            if (enforced) {
                emit menu.owner->overbandwidth();
                if (window.overBandwidthCount < 2) {
                    window.bandwidthWarning(false);
                    setPowerControlsEnabled(ui, false);
                    ui->free_stackedWidget->setCurrentWidget(ui->free_oxbel_over_bandwidth_page);
                    ++window.overBandwidthCount;
                }
            }
        } else if (p >= 80 && window.bandwidthWarningCount < 2) {
            showUsageWarning(figures);
        } else {
            QWidget* page = ui->free_stackedWidget->currentWidget();
            const bool onWarningPage = page == ui->free_bandwidth_warning_page || page == ui->free_over_bandwidth_page ||
                                       page == ui->free_oxbel_over_bandwidth_page;
            if (!window.homeSelected && !onWarningPage) window.on_free_home_clicked();
            if (p <= 80 && onWarningPage) window.on_bandwidth_wait_btn_clicked();
            setPowerControlsEnabled(ui, true);
            menu.setMenuEnabled(true);
            window.homeSelected = true;
        }
        showUsageTexts(figures);
    }

    void showUsageWarning(const UsageFigures& figures) {
        Ui_qvUIMainMenu* ui = window.ui;
        ++window.bandwidthWarningCount;
        window.bandwidthWarning(false);
        setPowerControlsEnabled(ui, true);
        ui->free_stackedWidget->setCurrentWidget(ui->free_bandwidth_warning_page);
        ui->bandwidth_warning_title->setText(
            tr("You've used %1% of your data").arg("<html><b>" + QString::number(figures.percent) + "</b></html>"));
        ui->bandwidth_warning_msg->setText(
            tr("This is just a friendly reminder that you have <strong>%1</strong> of data available. Once you run out "
               "of data protection, you will no longer be protected.<br/><br/><strong>Upgrade to Unlimited now</strong>, "
               "and never worry about limits again!")
                .arg("<html><b>" + figures.allowance.toHtmlEscaped() + " </b></html>"));
        if (window.bandwidthWarningCount == 1) {
            menu.showActionNotification(tr("You've used %1% of your data protection!").arg(figures.percent),
                                   tr("This is just a friendly reminder that you have %1 of data protection remaining.")
                                       .arg(figures.remaining),
                                   tr(kUpgradeTitle), ":/honk.png", kUpgradeAction);
        }
        window.overBandwidthCount = 0;
    }

    void showUsageTexts(const UsageFigures& figures) {
        Ui_qvUIMainMenu* ui = window.ui;
        ui->ad_tracker_text_value->setText(tr("Upgrade Now"));
        moveMap(window, ui->free_map_page);
        // The allowance carries the server's unit: escaped in markup, plain on its own.
        ui->graph_usage_subtitle->setText(tr("Your Pellin VPN includes <b>%1</b>").arg(figures.allowance.toHtmlEscaped()));
        showPlainText(ui->graph_usage_monthly, figures.allowance);
        ui->graph_usage_total->setText(figures.used);
        QLabel* figureLabels[] = {ui->graph_usage_remaining, ui->graph_usage_monthly, ui->graph_usage_total};
        float fit = 1;
        for (QLabel* label : figureLabels) fit = std::min(fit, labelFitFactor(label));
        if (fit < 1) {
            for (QLabel* label : {ui->graph_usage_total, ui->graph_usage_monthly, ui->graph_usage_remaining}) {
                scaleStyleSheetFont(label, fit);
            }
        }
        ui->graph_usage_remaining->setText(figures.remaining);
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

int MenuController::usagePercent() const { return UsageFigures::usagePercent(impl_->usage); }

bool MenuController::isOverBandwidth() const { return UsageFigures::isOverBandwidth(impl_->usage); }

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
    connect(popup->actionContent, &ActionGrowlWidget::actionBtnClicked, owner, &MenuController::onActionGrowlClicked);
    notifications->cancelAll();
    notifications->show(popup, kActionPopupMs);
    notifications->setSuppressed(true);
}

void MenuController::Impl::updateBandwidthStatus(const qvACC::BandwidthUsage& report) {
    const std::string previousPlan = lastPlanName;
    lastPlanName = report.planName();
    if (previousPlan != lastPlanName && !previousPlan.empty() && regions != nullptr) regions->performGeoListRequest();
    if (report.planName().empty()) {
        QV_LOG_DEBUG(kLog, "Bad server response. Keep stale values...");
        return;
    }
    setUsageRefreshSeconds(report.usageRefresh());
    MainMenu* window = owner->mainMenu;
    if (window == nullptr) {
        usage = report;
        return;
    }
    Ui_qvUIMainMenu* ui = window->ui;
    ui->menu_planname->setStyleSheet(report.planName().size() < 12 ? "QLabel{ color: #777777; font: bold 24px;}"
                                                                    : "QLabel{ color: #777777; font: bold 16px;}");
    showPlainText(ui->menu_planname, QString::fromStdString(report.planName()));
    if (upgradeAction != nullptr) {
        const bool hide = !report.isUpgradable() && report.isUnlimited() && featureStatus.feature(kTorrentFeature).on;
        if (!hide) upgradeAction->setText(tr("Upgrade now"));
        upgradeAction->setVisible(!hide);
    }
    Presenter presenter{*this, *window};
    if (report.isUnlimited()) {
        presenter.presentUnlimited(report);
    } else {
        presenter.presentLimited(report);
    }
}

}  // namespace qvUI
