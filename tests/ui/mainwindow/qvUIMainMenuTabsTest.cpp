// The main window's plan tab bar: from a start page and the window's flags, each tab slot leads
// to its page and restyles the tabs (or stops early and changes nothing); the usage tab asks for
// usage once however often it is clicked; the buttons of the warning and map pages lead into
// the tabs.
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include "qvUILightMaps.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMainMenuWebTestSupport.h"

namespace {

using qvUITest::MainMenuWebTest;

const char kSelected[] =
    "QPushButton {background-color: transparent; color: #37b2ea; font-size: 11px; padding: 5px; "
    "text-decoration: underline;}";
const char kPlain[] = "QPushButton {background-color: transparent; color: #777777; font-size: 11px; padding: 5px;}";

class TabBarTest : public MainMenuWebTest {
protected:
    // The tab buttons whose sheet is the selected one, of the plan's tabs.
    QStringList selectedTabs() const {
        QStringList selected;
        for (QPushButton* tab : {ui->free_home, ui->free_usage, ui->free_rewards, ui->free_upgrade, ui->paid_home,
                                 ui->paid_adtracker}) {
            if (tab->styleSheet() == kSelected) {
                selected << tab->objectName();
            } else {
                EXPECT_EQ(tab->styleSheet(), kPlain) << tab->objectName().toStdString();
            }
        }
        return selected;
    }
};

TEST_F(TabBarTest, TabsLeadToTheirPagesAndStyles) {
    const struct {
        const char* name;
        QWidget* plan;              // plan_menus' page at the start
        QWidget* start;             // the plan stack's page at the start
        bool torrentRegion;
        const char* vpnOnText;
        QPushButton* tab;
        const char* page;           // the plan stack's page afterwards
        QStringList selected;       // tabs with the selected sheet afterwards
        bool mapVisible;
    } cases[] = {
        {"free home from usage", ui->free_plans, ui->free_graph_usage_page, false, "", ui->free_home, "free_map_page",
         {"free_home", "paid_adtracker"}, true},
        {"free home on the no-internet page does nothing", ui->no_internet_page, ui->free_graph_usage_page, false, "",
         ui->free_home, "free_graph_usage_page", {"free_usage", "paid_adtracker"}, false},
        {"free usage", ui->free_plans, ui->free_map_page, false, "", ui->free_usage, "free_graph_usage_page",
         {"free_usage", "paid_adtracker"}, false},
        {"free rewards", ui->free_plans, ui->free_map_page, false, "", ui->free_rewards, "free_reward_page",
         {"free_rewards", "paid_adtracker"}, false},
        {"free upgrade", ui->free_plans, ui->free_map_page, false, "", ui->free_upgrade, "free_upgrade_page",
         {"free_upgrade", "paid_adtracker"}, false},
        {"paid home to the map", ui->paid_plans, ui->paid_graph_adtracker, false, "ON", ui->paid_home,
         "paid_map_page", {"free_usage", "paid_home"}, true},
        {"paid home in the torrent region with the VPN on", ui->paid_plans, ui->paid_graph_adtracker, true, "ON",
         ui->paid_home, "torrent_within_region", {"free_usage", "paid_home"}, false},
        {"paid home in the torrent region, VPN off: the map", ui->paid_plans, ui->paid_graph_adtracker, true, "",
         ui->paid_home, "paid_map_page", {"free_usage", "paid_home"}, true},
        {"paid home on the no-internet page only restyles", ui->no_internet_page, ui->paid_graph_adtracker, false, "",
         ui->paid_home, "paid_graph_adtracker", {"free_usage", "paid_home"}, false},
        {"paid home on the no-internet page, outside-region torrent page", ui->no_internet_page,
         ui->torrent_without_region, false, "", ui->paid_home, "paid_map_page", {"free_usage", "paid_home"}, false},
        {"paid ad trackers", ui->paid_plans, ui->paid_map_page, false, "", ui->paid_adtracker,
         "paid_graph_adtracker", {"free_usage", "paid_adtracker"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start: in or out of the torrent region, the given page with the usage and ad-tracker
        // tabs selected, the map hidden.
        if (c.torrentRegion) {
            menu->torrentEnterRegion("Torrent Optimized", "203.0.113.7");
        } else {
            menu->torrentLeaveRegion();
        }
        ui->menu_vpn_status_on->setText("");
        ui->plan_menus->setCurrentWidget(c.plan);
        auto* stack = qobject_cast<QStackedWidget*>(c.start->parentWidget());
        ASSERT_NE(stack, nullptr);
        stack->setCurrentWidget(c.start);
        for (QPushButton* tab : {ui->free_home, ui->free_rewards, ui->free_upgrade, ui->paid_home}) {
            tab->setStyleSheet(kPlain);
        }
        ui->free_usage->setStyleSheet(kSelected);
        ui->paid_adtracker->setStyleSheet(kSelected);
        menu->map->hide();
        ui->menu_vpn_status_on->setText(c.vpnOnText);

        c.tab->click();
        EXPECT_EQ(stack->currentWidget()->objectName(), c.page);
        EXPECT_EQ(selectedTabs(), c.selected);
        EXPECT_EQ(menu->map->isVisible(), c.mapVisible);
    }
}

TEST_F(TabBarTest, UsageTabTwiceAsksForUsageOnce) {
    QSignalSpy usage(menu.get(), &qvUI::MainMenu::updateDataUsage);
    ui->free_stackedWidget->setCurrentWidget(ui->free_map_page);
    ui->free_usage->click();
    ui->free_usage->click();
    EXPECT_EQ(usage.count(), 1);
    EXPECT_EQ(freePage(), "free_graph_usage_page");
    ui->free_home->click();
    ui->free_usage->click();
    EXPECT_EQ(usage.count(), 2);
}

TEST_F(TabBarTest, RewardsTabAlwaysRefreshesAndShowsTheList) {
    ui->free_reward_list->addItem("old");
    ui->free_reward_list->setCurrentRow(0);
    ui->free_rewards->click();
    EXPECT_EQ(ui->free_reward_list->count(), 0) << "redrawn from the (empty) reward list";
    EXPECT_EQ(ui->free_reward_list->currentRow(), -1);
    EXPECT_EQ(rewardPage(), "free_reward_intro_page");
    ui->free_rewards->click();
    ASSERT_TRUE(qvTEST::settle([&] { return requestsTo("/v3/subscriber_rewards").size() == 2; }));
    ASSERT_TRUE(qvTEST::settle([&] { return requestsTo("/v2/subscriber_referral_link").size() == 2; }));
    ASSERT_TRUE(qvTEST::settle([&] { return menu->session().state().rewards.rewards().size() == 1; }));
}

TEST_F(TabBarTest, WarningAndMapButtonsLeadIntoTheTabs) {
    // Wait on the data warning: the warning layout is left and the map comes back.
    ui->free_stackedWidget->setCurrentWidget(ui->free_bandwidth_warning_page);
    ui->menu_vpn_btn->setEnabled(false);
    ui->bandwidth_wait_btn->click();
    EXPECT_EQ(freePage(), "free_map_page");
    EXPECT_TRUE(ui->menu_vpn_btn->isEnabled());
    EXPECT_TRUE(menu->map->isVisible());

    // Earn free data on the partner's over-allowance page: the rewards tab, once this click is over.
    ui->free_stackedWidget->setCurrentWidget(ui->free_oxbel_over_bandwidth_page);
    ui->menu_vpn_status_on->setEnabled(false);
    ui->oxbel_over_bandwidth_earn_free_data_btn->click();
    EXPECT_EQ(freePage(), "free_oxbel_over_bandwidth_page");
    EXPECT_TRUE(ui->menu_vpn_status_on->isEnabled());
    ASSERT_TRUE(qvTEST::settle([&] { return freePage() == "free_reward_page"; }));
    EXPECT_FALSE(menu->map->isVisible());

    // Its upgrade button opens the upgrade page and returns home.
    qvTEST::clearOpenedUrls();
    qvUI::MainMenuProbe::setFreePlan(*menu, true);
    ui->free_stackedWidget->setCurrentWidget(ui->free_oxbel_over_bandwidth_page);
    ui->oxbel_over_bandwidth_upgrade_btn->click();
    ASSERT_TRUE(qvTEST::settle([] { return qvTEST::openedUrls().size() == 1; }));
    EXPECT_EQ(qvTEST::openedUrls()[0].path(), "/upgrade");
    EXPECT_EQ(freePage(), "free_map_page");

    // The map page's ad-tracker button: the upgrade tab for a free user, the controller's page for a paid one.
    QSignalSpy adtracker(menu.get(), &qvUI::MainMenu::adtrackerClicked);
    ui->map_page_adtracker_upgrade->click();
    EXPECT_EQ(freePage(), "free_upgrade_page");
    EXPECT_EQ(adtracker.count(), 0);
    qvUI::MainMenuProbe::setFreePlan(*menu, false);
    ui->map_page_adtracker_upgrade->click();
    EXPECT_EQ(adtracker.count(), 1);
}

}  // namespace
