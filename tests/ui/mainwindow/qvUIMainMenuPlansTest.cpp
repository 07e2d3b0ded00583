// The main window's plan area: data-warning layout, the map and its move between the plans,
// the torrent pages and the region flag.
#include <QIcon>
#include <QImage>
#include <QPushButton>

#include "qvACCBandwidthUsage.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenuTestSupport.h"

namespace {

using qvUITest::MainMenuTest;

TEST_F(MainMenuTest, BandwidthWarningLaysOutTheFreePlan) {
    // `status` chooses the data-warning layout. The off and on texts set up the VPN state that the
    // layout reads. In the plain layout the VPN button and the off label are disabled and only the
    // on label is enabled.
    const struct {
        const char* name;
        bool status;
        const char* offText;
        const char* onText;
        bool vpnButton, offEnabled, onEnabled;
    } cases[] = {
        {"warning layout, VPN off", true, "OFF", "", true, true, false},
        {"warning layout, VPN on", true, "", "ON", true, true, false},
        {"plain layout, no VPN state", false, "", "", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same state, free plan shown with the map visible, so the
        // warning's hiding of the map can be observed.
        showPlan(ui->free_plans);
        showWindow();
        menu->showMap(true);
        ui->menu_vpn_status_off->setText(c.offText);
        ui->menu_vpn_status_on->setText(c.onText);
        menu->bandwidthWarning(c.status);
        // Only the warning layout adds the 50 px top padding that makes room for the tab bar.
        EXPECT_EQ(ui->free_stackedWidget->styleSheet(),
                  c.status ? "QStackedWidget{padding-top: 50px; background-color: transparent;}"
                           : "QStackedWidget{background-color: transparent;}");
        EXPECT_FALSE(menu->map->isVisible());
        EXPECT_FALSE(ui->map_overlay_page->isVisible());
        EXPECT_FALSE(ui->in_app_notification->isVisible());
        for (QWidget* tab : {ui->free_rewards, ui->free_home, ui->free_usage, ui->free_upgrade}) {
            EXPECT_EQ(tab->isEnabled(), c.status) << tab->objectName().toStdString();
            EXPECT_EQ(tab->isVisible(), c.status) << tab->objectName().toStdString();
        }
        EXPECT_EQ(ui->free_menu_box->isVisible(), c.status);
        EXPECT_EQ(ui->free_bottom_bar->isVisible(), c.status);
        EXPECT_EQ(ui->menu_vpn_btn->isEnabled(), c.vpnButton);
        EXPECT_EQ(ui->menu_vpn_status_off->isEnabled(), c.offEnabled);
        EXPECT_EQ(ui->menu_vpn_status_on->isEnabled(), c.onEnabled);
        // The warning hides the map but does not stop a later showMap from showing it again.
        menu->showMap(true);
        EXPECT_TRUE(menu->map->isVisible()) << "the next showMap brings the map back";
    }
}

// showMap(true) moves the map into the map page of the plan on screen and switches that plan's
// stack to its map page, here away from the ad-tracker page. showMap(false) hides it without
// moving it, and a later showMap(true) on the free plan moves it back.
TEST_F(MainMenuTest, ShowMapMovesTheMapIntoTheVisiblePlan) {
    showPlan(ui->paid_plans);
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_graph_adtracker);
    showWindow();
    menu->showMap(true);
    EXPECT_EQ(menu->map->parentWidget(), ui->paid_map_page);
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_map_page);
    EXPECT_TRUE(menu->map->isVisible());
    EXPECT_TRUE(ui->map_overlay_page->isVisible());
    EXPECT_TRUE(ui->in_app_notification->isVisible());

    menu->showMap(false);
    EXPECT_EQ(menu->map->parentWidget(), ui->paid_map_page) << "hiding moves nothing";
    EXPECT_FALSE(menu->map->isVisible());
    EXPECT_FALSE(ui->map_overlay_page->isVisible());

    ui->plan_menus->setCurrentWidget(ui->free_plans);
    menu->showMap(true);
    EXPECT_EQ(menu->map->parentWidget(), ui->free_map_page);
    EXPECT_TRUE(menu->map->isVisible());
}

// The window was never shown, so the map stays in the free map page, where it starts. It is still
// not hidden explicitly: isHidden is false even though it is not visible.
TEST_F(MainMenuTest, ShowMapWhileHiddenKeepsTheMapWhereItIs) {
    showPlan(ui->paid_plans);
    menu->showMap(true);
    EXPECT_EQ(menu->map->parentWidget(), ui->free_map_page);
    EXPECT_FALSE(menu->map->isHidden());
}

TEST_F(MainMenuTest, CanShowMap) {
    // `paidPage` is the page made current in the paid stack. The map can be shown on either plan
    // whether or not the window is shown. It cannot be shown on the no-internet page, nor while a
    // torrent page is current and the window is on screen; with the window hidden, a torrent page
    // does not block it.
    const struct {
        const char* name;
        QWidget* plan;
        QWidget* paidPage;  // null: the map page
        bool shown;
        bool expected;
    } cases[] = {
        {"free plan, hidden", ui->free_plans, nullptr, false, true},
        {"paid plan, hidden", ui->paid_plans, nullptr, false, true},
        {"paid plan, shown", ui->paid_plans, nullptr, true, true},
        {"no internet, hidden", ui->no_internet_page, nullptr, false, false},
        {"no internet, shown", ui->no_internet_page, nullptr, true, false},
        {"torrent region page on screen", ui->paid_plans, ui->torrent_within_region, true, false},
        {"torrent program page on screen", ui->paid_plans, ui->torrent_without_region, true, false},
        {"torrent page while hidden", ui->paid_plans, ui->torrent_within_region, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu->hide();
        showPlan(c.plan);
        ui->paid_stackedWidget->setCurrentWidget(c.paidPage != nullptr ? c.paidPage : ui->paid_map_page);
        if (c.shown) showWindow();
        EXPECT_EQ(menu->canShowMap(), c.expected);
        // torrentVisible holds only when a torrent page is current and the window is shown.
        EXPECT_EQ(menu->torrentVisible(), c.paidPage != nullptr && c.shown);
    }
}

// An account signed in, and the next after a sign-out: no plan's pages until the account's first
// usage report names its plan. Meanwhile neither plan's tab bar nor the map shows, whatever asks
// for the map (a lookup of where the user is, the window opened from the tray); the first report
// brings its plan's home page.
TEST_F(MainMenuTest, NoPlansPagesUntilTheAccountsFirstUsageReport) {
    qvACC::BandwidthUsage free;
    free.setPlanName("Free");
    free.setDataLimit(500);
    free.setDataLimitUnit("MB");
    qvACC::BandwidthUsage unlimited;
    unlimited.setPlanName("Unlimited");
    unlimited.setDataLimit(0);
    const struct {
        // The loop tells the two plans apart by isUnlimited and passes each to the matching show
        // method.
        const char* name;
        const qvACC::BandwidthUsage& before;  // the plan of the account before
        const qvACC::BandwidthUsage& first;   // the next one's first report
        // A member pointer into the form, so each case can name the tab that only its plan shows.
        QPushButton* Ui_qvUIMainMenu::*tab;   // a tab of the plan it brings
    } cases[] = {
        {"unlimited, then the free plan", unlimited, free, &Ui_qvUIMainMenu::free_usage},
        {"free, then the unlimited plan", free, unlimited, &Ui_qvUIMainMenu::paid_adtracker},
    };
    qvACC::VPN::Account first;
    first.setSubscriberID(qvACC::SubscriberID("alice@example.com"));
    qvACC::VPN::Account next;
    next.setSubscriberID(qvACC::SubscriberID("bob@example.com"));
    // The menu page is made current and the window shown, so the visibility checks below mean on
    // screen.
    ui->stackedWidget->setCurrentWidget(ui->menuPage);
    showWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first account's plan is shown in full before the sign-out. What follows must then
        // come from the new sign-in, not from a window that never showed a plan.
        session.begin(first);
        const qvUI::PlanChange before = session.takeUsage(c.before);
        if (c.before.isUnlimited()) {
            menu->showUnlimitedUsage(before);
        } else {
            menu->showLimitedUsage(c.before, before, false);
        }
        session.end();
        session.begin(next);
        for (QWidget* tab : {static_cast<QWidget*>(ui->free_usage), static_cast<QWidget*>(ui->paid_adtracker)}) {
            EXPECT_FALSE(tab->isVisible()) << tab->objectName().toStdString();
        }
        // Between the sign-in and the first report, the free plan's loading page is on screen.
        EXPECT_TRUE(ui->free_loading_page->isVisible());
        EXPECT_FALSE(menu->canShowMap());
        // Opening from the tray asks for the plan on open, but the map must still stay hidden.
        menu->showPlanOnOpen();
        EXPECT_FALSE(menu->map->isVisible());
        EXPECT_TRUE(ui->free_loading_page->isVisible());

        const qvUI::PlanChange change = session.takeUsage(c.first);
        if (c.first.isUnlimited()) {
            menu->showUnlimitedUsage(change);
        } else {
            menu->showLimitedUsage(c.first, change, false);
        }
        EXPECT_TRUE((ui->*c.tab)->isVisible());
        EXPECT_TRUE(menu->map->isVisible()) << "the plan's home page";
        session.end();
    }
}

TEST_F(MainMenuTest, TorrentPages) {
    showPlan(ui->free_plans);
    showWindow();
    menu->showMap(true);
    // Entering a region switches to the paid plan's region page even from the free plan, and hides
    // the map.
    menu->torrentEnterRegion("Torrent Land", "203.0.113.7");
    EXPECT_TRUE(menu->torrentRegion());
    EXPECT_EQ(ui->torrent_region_name->text(), "Torrent Land");
    EXPECT_EQ(ui->torrent_public_ip->text(), "203.0.113.7");
    EXPECT_EQ(ui->torrent_button_exit_region->text(), "Exit Torrent Land");
    EXPECT_EQ(ui->plan_menus->currentWidget(), ui->paid_plans);
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->torrent_within_region);
    EXPECT_FALSE(menu->map->isVisible());
    EXPECT_TRUE(menu->torrentVisible());

    menu->torrentLeaveRegion();
    EXPECT_FALSE(menu->torrentRegion());
    // Leaving the region clears the flag but keeps the region page on screen.
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->torrent_within_region) << "the screen stays";

    // A torrent program still open switches to the page without region and names the program in
    // the description.
    menu->torrentStillOpen("Deluge");
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->torrent_without_region);
    EXPECT_EQ(ui->to_open_app_description->text(),
              "<html><head/><body>The torrent application <b>Deluge</b> is still open.</body></html>");
    // Already on that page, a second name leaves the first description in place.
    menu->torrentStillOpen("qBittorrent");
    EXPECT_TRUE(ui->to_open_app_description->text().contains("Deluge")) << "already on screen: unchanged";
    EXPECT_TRUE(menu->torrentVisible());
}

// Renders the icon at one fixed size, so two icons can be compared pixel by pixel.
QImage iconImage(const QIcon& icon) { return icon.pixmap(QSize(52, 39)).toImage(); }

TEST_F(MainMenuTest, SetRegionFlag) {
    const struct {
        const char* code;
        const char* resource;
    } cases[] = {{"US", ":/us"}, {"de", ":/de"}, {"ZZ", ":/optimized"}, {"", ":/optimized"}, {"QQ", ":/optimized"}};
    // Without these checks, an icon missing from the resources could match a missing fallback and
    // pass trivially.
    ASSERT_FALSE(QIcon(":/us").isNull()) << "the client's resources are linked";
    ASSERT_NE(iconImage(QIcon(":/us")), iconImage(QIcon(":/optimized")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        menu->setRegionFlag(c.code);
        EXPECT_EQ(iconImage(ui->regions->icon()), iconImage(QIcon(c.resource)));
    }
}

}  // namespace
