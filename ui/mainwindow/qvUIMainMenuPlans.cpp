// The main window's plan area below the header: the free plan's chrome in normal and
// data-warning layout, the world map and its move between the plan pages, the two torrent pages
// of the paid plan, and the country flag on the region button.
#include <QFile>

#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIServerText.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

const char kOptimizedFlag[] = ":/optimized";

}  // namespace

void MainMenu::bandwidthWarning(bool status) {
    ui->free_stackedWidget->setStyleSheet(status ? "QStackedWidget{padding-top: 50px; background-color: transparent;}"
                                                 : "QStackedWidget{background-color: transparent;}");
    map->hide();
    ui->map_overlay_page->hide();
    ui->in_app_notification->hide();
    for (QWidget* tab : {ui->free_rewards, ui->free_home, ui->free_usage, ui->free_upgrade}) tab->setEnabled(status);

    const bool vpnAvailable =
        ui->menu_vpn_status_off->text() == tr("OFF") || ui->menu_vpn_status_on->text() == tr("ON");
    ui->menu_vpn_btn->setEnabled(vpnAvailable);
    ui->menu_vpn_status_off->setEnabled(vpnAvailable);
    ui->menu_vpn_status_on->setEnabled(!vpnAvailable);

    for (QWidget* widget : {static_cast<QWidget*>(ui->free_home), static_cast<QWidget*>(ui->free_rewards),
                            static_cast<QWidget*>(ui->free_usage), static_cast<QWidget*>(ui->free_upgrade),
                            static_cast<QWidget*>(ui->free_menu_box), static_cast<QWidget*>(ui->free_bottom_bar)}) {
        widget->setVisible(status);
    }
}

void MainMenu::showMap(bool show) {
    if (show) {
        if (ui->paid_stackedWidget->isVisible()) {
            map->setParent(ui->paid_map_page);
            ui->paid_stackedWidget->setCurrentWidget(ui->paid_map_page);
        } else if (ui->free_stackedWidget->isVisible()) {
            map->setParent(ui->free_map_page);
            ui->free_stackedWidget->setCurrentWidget(ui->free_map_page);
        }
    }
    // Re-parenting hid the map; this shows it again.
    map->setVisible(show);
    ui->map_overlay_page->setVisible(show);
    ui->in_app_notification->setVisible(show);
}

// Not while the pages show no plan (an account's first usage report has not come): the map is a
// plan's home page, and its ad-tracker bubble leads to a plan's page or switch.
bool MainMenu::canShowMap() {
    return ui->plan_menus->currentWidget() != ui->no_internet_page && !torrentVisible() && !noPlanShown();
}

bool MainMenu::torrentVisible() {
    QStackedWidget* paid = ui->paid_stackedWidget;
    const bool planShown = ui->plan_menus->currentWidget() == ui->paid_plans && ui->plan_menus->isVisible();
    const bool torrentShown =
        (paid->currentWidget() == ui->torrent_within_region && ui->torrent_within_region->isVisible()) ||
        (paid->currentWidget() == ui->torrent_without_region && ui->torrent_without_region->isVisible());
    return planShown && torrentShown && ui->paid_plans->isVisible() && paid->isVisible();
}

void MainMenu::showTorrentWithinRegion() {
    ui->paid_stackedWidget->setCurrentWidget(ui->torrent_within_region);
    ui->plan_menus->setCurrentWidget(ui->paid_plans);
    map->hide();
    ui->map_overlay_page->hide();
    ui->in_app_notification->hide();
    for (QWidget* widget : {static_cast<QWidget*>(ui->torrent_within_region),
                            static_cast<QWidget*>(ui->paid_stackedWidget), static_cast<QWidget*>(ui->paid_plans),
                            static_cast<QWidget*>(ui->plan_menus)}) {
        widget->show();
    }
}

void MainMenu::torrentEnterRegion(const QString& regionName, const QString& publicIP) {
    m_torrentRegion = true;
    // The region's name and the address are the server's texts: shown plain.
    showPlainText(ui->torrent_region_name, regionName);
    showPlainText(ui->torrent_public_ip, publicIP);
    ui->torrent_button_exit_region->setText(tr("Exit %1").arg(regionName));
    showTorrentWithinRegion();
}

void MainMenu::torrentLeaveRegion() { m_torrentRegion = false; }

void MainMenu::torrentStillOpen(const QString& appName) {
    if (ui->torrent_without_region->isVisible()) return;
    map->hide();
    ui->map_overlay_page->hide();
    ui->in_app_notification->hide();
    ui->to_open_app_description->setText(
        tr("<html><head/><body>The torrent application <b>%1</b> is still open.</body></html>").arg(appName));
    ui->paid_stackedWidget->setCurrentWidget(ui->torrent_without_region);
    ui->plan_menus->setCurrentWidget(ui->paid_plans);
    for (QWidget* widget : {static_cast<QWidget*>(ui->torrent_without_region),
                            static_cast<QWidget*>(ui->paid_stackedWidget), static_cast<QWidget*>(ui->paid_plans),
                            static_cast<QWidget*>(ui->plan_menus)}) {
        widget->show();
    }
}

void MainMenu::setRegionFlag(const std::string& countryCode) {
    const QString path = ":/" + QString::fromStdString(countryCode).toLower();
    ui->regions->setIcon(QIcon(!countryCode.empty() && QFile::exists(path) ? path : QString(kOptimizedFlag)));
}

}  // namespace qvUI
