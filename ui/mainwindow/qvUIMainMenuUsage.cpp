// What the tray menu controller shows in the plan pages: the usage presentation, the
// ad-tracker lines of the feature status, and the page the window opens on from the tray.
//
// The usage presentation: what each usage report of the web API shows in the window, asked for
// by the tray menu controller (qvUIMenuControllerBandwidth.cpp), which adds the tray menu's usage
// line and the pop-ups. The figures are qvUIUsageFigures.h's.
//
//     unlimited           -> paid pages; the map is shown when the previous report was limited
//                            (or there was none)
//     limited, >= 100 %   -> connected: the over-allowance page; enforced: once the tray has
//                            stopped the VPN, twice a run, the power button locked
//     limited, 80..99 %   -> the warning page, twice a run
//     limited, otherwise  -> the home page (once), leaving a warning page at 80 % or less
//
// Whether a report changes the plan is the account session's one decision (PlanChange,
// qvUIAccountState.h), which the tray acts on too. A change to the other kind of plan (a limited
// report after an unlimited one, or the other way) shows the new plan's home page, first: the
// home tab is the only page both plans have, and the page the other plan showed is gone with its
// stack, while the map, its bubbles and the in-app strip, which lie over the plan pages, would stay
// drawn over whatever page the new plan's stack last showed. So does the account's first plan
// after the pages showed none (qvUIMainMenu.cpp, showNoPlan). A warning page the report brings then
// takes its place, the map hidden as that page hides it. A report of the same kind of plan
// (another limited plan's name) leaves the page as it is.
//
// The plan state (homeSelected and the warning counters bandwidthWarningCount,
// overBandwidthCount) and the feature status whose ad tracker blocking the map's ad-tracker value
// tells on a paid plan are the account's (AccountState), gone with it at its sign-out; freePlan
// and usagePercent are read from its last usage report. The texts translate in the tray menu
// controller's context, as the usage figures' unit words do. GUI thread only.
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <optional>

#include "qvACCBandwidthUsage.h"
#include "qvUIFontFit.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIServerText.h"
#include "qvUIUsageFigures.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const char kContext[] = "qvUI::MenuController::Impl";

QString text(const char* source) { return QCoreApplication::translate(kContext, source); }

void setPowerControlsEnabled(Ui_qvUIMainMenu* ui, bool enabled) {
    for (QWidget* widget : {static_cast<QWidget*>(ui->menu_vpn_btn), static_cast<QWidget*>(ui->menu_vpn_status_off),
                            static_cast<QWidget*>(ui->menu_vpn_status_on)}) {
        widget->setEnabled(enabled);
    }
}

}  // namespace

// Moves the map into the plan page, unless it is there already (a move hides it).
void MainMenu::moveMapTo(QWidget* page) {
    if (map->parentWidget() != page) map->setParent(page);
}

int MainMenu::usagePercent() const { return UsageFigures::usagePercent(m_session.state().lastUsage()); }

void MainMenu::showPlanName(const std::string& planName) {
    ui->menu_planname->setStyleSheet(planName.size() < 12 ? "QLabel{ color: #777777; font: bold 24px;}"
                                                          : "QLabel{ color: #777777; font: bold 16px;}");
    showPlainText(ui->menu_planname, QString::fromStdString(planName));
}

void MainMenu::showUnlimitedUsage(const PlanChange& change) {
    AccountState& state = m_session.state();
    const bool planChanged = change.otherKind && state.homeSelected;
    if (!state.homeSelected) {
        on_paid_home_clicked();
        state.homeSelected = true;
    }
    moveMapTo(ui->paid_map_page);
    ui->plan_menus->setCurrentWidget(ui->paid_plans);
    ui->ad_tracker_text->setText(text("Ad tracker blocking is:"));
    ui->ad_tracker_text_value->setText(adTrackerValue());
    if (planChanged) {
        on_paid_home_clicked();
    } else if (change.previous != PlanKind::Unlimited) {
        showMap(true);
    }
}

// The free plan's home page after a plan change: a warning page left from an earlier time on the
// free plan is left as its own button leaves it, with the plain layout and the power controls back.
void MainMenu::showFreeHomeAfterPlanChange() {
    const QWidget* page = ui->free_stackedWidget->currentWidget();
    if (page == ui->free_bandwidth_warning_page || page == ui->free_over_bandwidth_page ||
        page == ui->free_oxbel_over_bandwidth_page) {
        on_bandwidth_wait_btn_clicked();
    } else {
        on_free_home_clicked();
    }
}

MainMenu::UsageShown MainMenu::showLimitedUsage(const qvACC::BandwidthUsage& report, const PlanChange& change,
                                                bool connected) {
    AccountState& state = m_session.state();
    const bool planChanged = (change.otherKind && state.homeSelected) || noPlanShown();
    moveMapTo(ui->free_map_page);
    ui->plan_menus->setCurrentWidget(ui->free_plans);
    ui->free_menu_bar->show();
    if (planChanged) showFreeHomeAfterPlanChange();
    ui->ad_tracker_text->setText(text("For ad tracker blocking:"));
    const UsageFigures figures = UsageFigures::of(report);
    const int percent = UsageFigures::usagePercent(report);
    UsageShown shown = UsageShown::Home;
    if (percent >= 100) {
        if (connected) {
            bandwidthWarning(false);
            ui->free_stackedWidget->setCurrentWidget(report.enforceEdgeAccess() ? ui->free_oxbel_over_bandwidth_page
                                                                                : ui->free_over_bandwidth_page);
        }
        shown = UsageShown::AllowanceEnd;
    } else if (percent >= 80 && state.bandwidthWarningCount < 2) {
        showUsageWarning(figures);
        shown = state.bandwidthWarningCount == 1 ? UsageShown::FirstWarning : UsageShown::Warning;
    } else {
        QWidget* page = ui->free_stackedWidget->currentWidget();
        const bool onWarningPage = page == ui->free_bandwidth_warning_page || page == ui->free_over_bandwidth_page ||
                                   page == ui->free_oxbel_over_bandwidth_page;
        if (!state.homeSelected && !onWarningPage) on_free_home_clicked();
        if (percent <= 80 && onWarningPage) on_bandwidth_wait_btn_clicked();
        setPowerControlsEnabled(ui, true);
        state.homeSelected = true;
    }
    showUsageFigures(figures);
    return shown;
}

void MainMenu::lockAtAllowanceEnd() {
    AccountState& state = m_session.state();
    if (state.overBandwidthCount >= 2) return;
    bandwidthWarning(false);
    setPowerControlsEnabled(ui, false);
    ui->free_stackedWidget->setCurrentWidget(ui->free_oxbel_over_bandwidth_page);
    ++state.overBandwidthCount;
}

void MainMenu::showUsageWarning(const UsageFigures& figures) {
    AccountState& state = m_session.state();
    ++state.bandwidthWarningCount;
    bandwidthWarning(false);
    setPowerControlsEnabled(ui, true);
    ui->free_stackedWidget->setCurrentWidget(ui->free_bandwidth_warning_page);
    ui->bandwidth_warning_title->setText(
        text("You've used %1% of your data").arg("<html><b>" + QString::number(figures.percent) + "</b></html>"));
    ui->bandwidth_warning_msg->setText(
        text("This is just a friendly reminder that you have <strong>%1</strong> of data available. Once you run out "
             "of data protection, you will no longer be protected.<br/><br/><strong>Upgrade to Unlimited now</strong>, "
             "and never worry about limits again!")
            .arg("<html><b>" + figures.allowance.toHtmlEscaped() + " </b></html>"));
    state.overBandwidthCount = 0;
}

void MainMenu::showUsageFigures(const UsageFigures& figures) {
    ui->ad_tracker_text_value->setText(adTrackerValue());
    moveMapTo(ui->free_map_page);
    // The allowance carries the server's unit: escaped in markup, plain on its own.
    ui->graph_usage_subtitle->setText(
        text("Your Pellin VPN includes <b>%1</b>").arg(figures.allowance.toHtmlEscaped()));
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
}

void MainMenu::forgetUsageShown() {
    ui->ad_tracker_text_value->setText(text("Loading..."));
    ui->graph_usage_subtitle->setText(text("Loading..."));
    for (QLabel* figure : {ui->graph_usage_monthly, ui->graph_usage_total, ui->graph_usage_remaining}) figure->clear();
    ui->torrent_tracker_blocking_state->setText(text("Loading..."));
    ui->torrent_tracker_blocking_state->setStyleSheet("QLabel{font: bold 13px;}");
}

// The free plan has no ad tracker blocking: its line ("For ad tracker blocking:") offers the
// upgrade. A paid plan's tells the state of the account's feature status, whichever poll answered
// last, and "Loading..." until the first has come (AccountState::feature: not known yet, as the
// tray's upgrade entry reads it too): a usage report that changes the plan writes the new plan's
// value at once.
QString MainMenu::adTrackerValue() const {
    const AccountState& state = m_session.state();
    if (state.freePlan()) return text("Upgrade Now");
    const std::optional<bool> on = state.feature(kAdTrackerFeature);
    if (!on) return text("Loading...");
    return *on ? text("Enabled") : text("Disabled");
}

void MainMenu::showAdTrackerBlocking() {
    const bool on = m_session.state().featureOn(kAdTrackerFeature);
    ui->ad_tracker_text_value->setText(adTrackerValue());
    ui->torrent_tracker_blocking_state->setText(on ? text("Enabled") : text("Disabled"));
    ui->torrent_tracker_blocking_state->setStyleSheet(on ? "QLabel{color: #6ec572; font: bold 13px;}"
                                                         : "QLabel{font: bold 13px;}");
    if (!ui->menu_vpn_btn->isEnabled()) return;
    if (on && ui->connection_text_value->text() == text("Secure")) {
        ui->bubble_bottom_right_image->setPixmap(QPixmap(":/green_bottomright"));
    } else if (!on) {
        ui->bubble_bottom_right_image->setPixmap(QPixmap(":/red_bottomright"));
    }
}

void MainMenu::showPlanOnOpen() {
    if (noPlanShown()) return;  // the account's first usage report has not come yet
    showMap(false);
    if (m_session.state().freePlan()) {
        updateUsageGraph();
        updateRewards();
        const QWidget* page = ui->free_stackedWidget->currentWidget();
        const bool warningPage = page == ui->free_bandwidth_warning_page || page == ui->free_over_bandwidth_page ||
                                 page == ui->free_oxbel_over_bandwidth_page;
        if (!warningPage && canShowMap()) on_free_home_clicked();
    } else if (canShowMap()) {
        on_paid_home_clicked();
    }
}

}  // namespace qvUI
