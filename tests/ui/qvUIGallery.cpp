// The gallery: renders every page of the client's windows to a PNG under a real X server, so
// people can look at the user interface (CI keeps the pictures as test output). Pictures go to
// $QV_GALLERY_DIR, else <build>/gallery; each is named after the page it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "qvTESTEnvironment.h"
#include "qvTESTQt.h"
#include "ui_qvUIMainMenu.h"

namespace {

QString galleryFolder() {
    const char* folder = std::getenv("QV_GALLERY_DIR");
    return folder != nullptr ? QString(folder) : QString::fromStdString(qvTEST::binaryDir() + "/gallery");
}

// Makes the page current in every stack between it and the window.
void showPage(QWidget* page) {
    for (QWidget* child = page; child->parentWidget() != nullptr; child = child->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget())) stack->setCurrentWidget(child);
    }
}

struct Picture {
    const char* file;
    const char* page;  // the page to show
    bool overlays = false;  // the map overlay and the notification strip over the menu page
};

// The main window's pages: one picture each (nested pages make their stacks current).
const Picture kMainWindowPictures[] = {
    {"main-welcome", "welcomePage"},
    {"main-sign-in", "loginPage"},
    {"main-create-account", "registerPage"},
    {"main-about", "aboutPage"},
    {"main-no-internet", "noInternetPage"},
    {"main-hotspot", "hotspotPage"},
    {"main-proxy-sign-in", "waitingForProxyAuthPage"},
    {"main-connecting", "connectingToAPIProxy"},
    {"main-wifi-security", "wifiSecurityPage"},
    {"main-wifi-security-1", "wifiSecurityPage1"},
    {"menu-free-map", "free_map_page", true},
    {"menu-free-data-warning", "free_bandwidth_warning_page"},
    {"menu-free-usage", "free_graph_usage_page"},
    {"menu-free-loading", "free_loading_page"},
    {"menu-free-upgrade", "free_upgrade_page"},
    {"menu-free-over-allowance", "free_over_bandwidth_page"},
    {"menu-free-over-allowance-partner", "free_oxbel_over_bandwidth_page"},
    {"menu-no-internet", "no_internet_page"},
    {"menu-paid-map", "paid_map_page", true},
    {"menu-paid-ad-trackers", "paid_graph_adtracker"},
    {"menu-paid-loading", "paid_loading_page"},
    {"menu-paid-torrent-in-region", "torrent_within_region"},
    {"menu-paid-torrent-outside-region", "torrent_without_region"},
    {"reward-list", "free_reward_intro_page"},
    {"reward-share", "free_reward_love"},
    {"reward-second-device", "free_reward_device"},
    {"reward-five-days", "free_reward_use"},
    {"reward-confirm-email", "free_reward_email"},
    {"reward-switch-region", "free_reward_region"},
    {"reward-twitter", "free_reward_twitter"},
    {"reward-add-device", "free_reward_add_device_v3"},
    {"reward-send-sms", "free_reward_send_sms"},
    {"reward-update-email", "free_reward_update_email"},
    {"reward-update-email-confirm", "free_reward_update_email_confirm"},
    {"reward-generic", "free_reward_generic"},
    {"reward-share-facebook", "free_reward_share_facebook"},
};

// The paid plan's map, ad-tracker and loading pages join their stack when the window is built.
void addPaidPages(Ui_qvUIMainMenu& form) {
    for (QWidget* page : {form.paid_graph_adtracker, form.paid_map_page, form.paid_loading_page}) {
        form.paid_stackedWidget->addWidget(page);
    }
}

TEST(Gallery, MainWindowPages) {
    QDir().mkpath(galleryFolder());
    for (const Picture& picture : kMainWindowPictures) {
        SCOPED_TRACE(picture.file);
        QWidget window;
        // The frameless main window is a panel on the desktop; the gallery shows it on white.
        window.setAttribute(Qt::WA_StyledBackground);
        Ui_qvUIMainMenu form;
        form.setupUi(&window);
        addPaidPages(form);
        form.map_overlay_page->setVisible(picture.overlays);
        form.in_app_notification->setVisible(picture.overlays);
        QWidget* page = window.findChild<QWidget*>(picture.page);
        ASSERT_NE(page, nullptr);
        showPage(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QString file = galleryFolder() + "/" + picture.file + ".png";
        EXPECT_TRUE(qvTEST::saveWidgetPicture(&window, file)) << file.toStdString();
    }
}

}  // namespace
