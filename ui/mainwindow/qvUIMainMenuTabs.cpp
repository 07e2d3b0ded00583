// The main window's plan tab bar: the text buttons below the map that switch the free plan's
// stack (map, usage, rewards, upgrade) and the paid plan's (map, ad trackers), and the buttons of
// the data-warning and partner over-allowance pages and of the map page that lead into them.
//
// The tabs keep no state of their own: the selected tab is the one with the underlined blue
// sheet, and the pages shown are the stacks' current pages. A free tab that stops early changes
// neither; the paid home tab restyles the two paid tabs before its checks. The usage, ad-tracker
// and rewards tabs ask their pages' parts for the account's figures anew (qvUIUsagePages.h,
// qvUIRewardsPanel.h) and draw what the account has meanwhile.
//
// Threads: GUI thread only.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "qvCORLog.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIRewardsPanel.h"
#include "qvUIUsagePages.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const char kSelectedTabStyle[] =
    "QPushButton {background-color: transparent; color: #37b2ea; font-size: 11px; padding: 5px; "
    "text-decoration: underline;}";
const char kPlainTabStyle[] = "QPushButton {background-color: transparent; color: #777777; font-size: 11px; padding: 5px;}";

}  // namespace

// The free plan page takes the plain sheet too, so its buttons without a sheet of their own look plain.
void MainMenu::selectFreeTab(QPushButton* selected) {
    for (QPushButton* tab : {ui->free_home, ui->free_usage, ui->free_rewards, ui->free_upgrade}) {
        tab->setStyleSheet(tab == selected ? kSelectedTabStyle : kPlainTabStyle);
    }
    // Setting the same sheet again would only restyle the whole page to the same look.
    if (ui->free_plans->styleSheet() != QLatin1String(kPlainTabStyle)) ui->free_plans->setStyleSheet(kPlainTabStyle);
}

void MainMenu::selectPaidTab(QPushButton* selected) {
    for (QPushButton* tab : {ui->paid_home, ui->paid_adtracker}) {
        tab->setStyleSheet(tab == selected ? kSelectedTabStyle : kPlainTabStyle);
    }
}

void MainMenu::updateUsageGraph() {
    m_usagePages->ask("Update Usage API starting...", "Usage Update API called successful.");
}

void MainMenu::updateAdTrackerGraphCall() {
    m_usagePages->ask("Update Ad Tracker Blocking API starting...", "Ad Tracker Update API called successful.");
}

void MainMenu::updateRewards() { m_rewardsPanel->update(); }

void MainMenu::hideMapForTab() {
    map->setVisible(false);
    ui->map_overlay_page->setVisible(false);
    ui->in_app_notification->setVisible(false);
}

// --- Free plan ---

void MainMenu::on_free_home_clicked() {
    if (ui->plan_menus->currentWidget() == ui->no_internet_page || torrentVisible()) return;
    showMap(true);
    selectFreeTab(ui->free_home);
    ui->free_stackedWidget->setCurrentWidget(ui->free_map_page);
}

void MainMenu::on_free_usage_clicked() {
    QV_LOG_INFO(kLog, "User clicked on usage tab");
    if (ui->free_stackedWidget->currentWidget() == ui->free_graph_usage_page) return;
    emit updateDataUsage();
    updateUsageGraph();
    m_usagePages->drawGraph();
    hideMapForTab();
    selectFreeTab(ui->free_usage);
    ui->free_stackedWidget->setCurrentWidget(ui->free_graph_usage_page);
}

void MainMenu::on_free_rewards_clicked() {
    QV_LOG_INFO(kLog, "User clicked on rewards tab...");
    updateRewards();
    m_rewardsPanel->drawRewards();
    hideMapForTab();
    selectFreeTab(ui->free_rewards);
    ui->free_reward_list->setCurrentRow(-1);
    ui->free_stackedWidget->setCurrentWidget(ui->free_reward_page);
    ui->free_reward_stackedWidget->setCurrentWidget(ui->free_reward_intro_page);
}

void MainMenu::on_free_upgrade_clicked() {
    hideMapForTab();
    selectFreeTab(ui->free_upgrade);
    ui->free_stackedWidget->setCurrentWidget(ui->free_upgrade_page);
}

// --- Paid plan ---

void MainMenu::on_paid_home_clicked() {
    selectPaidTab(ui->paid_home);
    const bool blocked = ui->plan_menus->currentWidget() == ui->no_internet_page || torrentVisible();
    if (blocked && ui->paid_stackedWidget->currentWidget() != ui->torrent_without_region) return;
    if (m_torrentRegion && !ui->menu_vpn_status_on->text().isEmpty()) {
        showTorrentWithinRegion();
        return;
    }
    showMap(true);
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_map_page);
}

void MainMenu::on_paid_adtracker_clicked() {
    if (ui->paid_stackedWidget->currentWidget() == ui->paid_graph_adtracker) return;
    updateAdTrackerGraphCall();
    m_usagePages->drawAdTrackerGraph();
    hideMapForTab();
    selectPaidTab(ui->paid_adtracker);
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_graph_adtracker);
}

// --- Buttons leading into the tabs ---

namespace {

void enableVpnButtons(Ui_qvUIMainMenu* ui) {
    for (QWidget* button : {static_cast<QWidget*>(ui->menu_vpn_btn), static_cast<QWidget*>(ui->menu_vpn_status_off),
                            static_cast<QWidget*>(ui->menu_vpn_status_on)}) {
        button->setEnabled(true);
    }
}

}  // namespace

void MainMenu::on_bandwidth_wait_btn_clicked() {
    bandwidthWarning(true);
    enableVpnButtons(ui);
    showMap(true);
    on_free_home_clicked();
}

void MainMenu::on_oxbel_over_bandwidth_earn_free_data_btn_clicked() {
    // After this click has been handled: the rewards tab then hides the map shown here.
    m_tasks.post([this] { on_free_rewards_clicked(); });
    bandwidthWarning(true);
    enableVpnButtons(ui);
    map->setVisible(true);
}

void MainMenu::on_oxbel_over_bandwidth_upgrade_btn_clicked() {
    openUpgradeLink();
    bandwidthWarning(true);
    enableVpnButtons(ui);
    map->setVisible(true);
    on_free_home_clicked();
}

void MainMenu::on_map_page_adtracker_upgrade_clicked() {
    if (freePlan()) {
        on_free_upgrade_clicked();
    } else {
        emit adtrackerClicked();
    }
}

}  // namespace qvUI
