// The gallery: renders every page of the client's windows to a PNG under a real X server, so
// people can look at the user interface (CI keeps the pictures as test output). Pictures go to
// $QV_GALLERY_DIR, else <build>/gallery; each is named after the page it shows. The rewards
// panel's states are in qvUIGalleryRewards.cpp, the message of a link that cannot be opened in
// qvUIGalleryLinks.cpp, the region menu in qvUIGalleryRegions.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWebView>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "qvACCBandwidthUsage.h"
#include "qvACCFeatureRequest.h"
#include "qvACCGeoRequest.h"
#include "qvACCVPNAccount.h"
#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvNETCertificateManager.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTEnvironment.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTQt.h"
#include "qvUIAboutDialog.h"
#include "qvUIAccountFlow.h"
#include "qvUIAppletController.h"
#include "qvUICannedReply.h"
#include "qvUIAppletDialog.h"
#include "qvUIApplicationImpl.h"
#include "qvUIConnectionStatusController.h"
#include "qvUIDeferredPictures.h"
#include "qvUIFacebookLoginDialog.h"
#include "qvUIGallerySupport.h"
#include "qvUIInAppNotifyController.h"
#include "qvUILightMaps.h"
#include "qvUILoginDialog.h"
#include "qvUIMainMenu.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMapLocation.h"
#include "qvUIMenuController.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"
#include "qvUIOnboardingDialog.h"
#include "qvUIRegisterDialog.h"
#include "qvUISettings.h"
#include "qvUISlippyMap.h"
#include "qvUITorrentNotification.h"
#include "qvUIUpdateController.h"
#include "qvUIUsagePages.h"
#include "qvUIWifiSecurityDialog.h"
#include "qvUIWifiSecurityOnboarding.h"
#include "qvUIWifiSecurityWarning.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUIGallery::galleryFolder;
using qvUIGallery::saveShownWindow;
using qvUIGallery::showPage;

struct Picture {
    const char* file;
    const char* page;  // the page to show
    bool overlays = false;  // the map overlay and the notification strip over the menu page
    bool warning = false;   // shown as the window shows a data warning: no tab bar above it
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
    {"menu-free-data-warning", "free_bandwidth_warning_page", false, true},
    {"menu-free-usage", "free_graph_usage_page"},
    {"menu-free-loading", "free_loading_page"},
    {"menu-free-upgrade", "free_upgrade_page"},
    {"menu-free-over-allowance", "free_over_bandwidth_page", false, true},
    {"menu-free-over-allowance-partner", "free_oxbel_over_bandwidth_page", false, true},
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

// The window shows the warning pages without the free plan's tab bar and without the stack's top
// padding that leaves room for it; until the window object exists the gallery does the same.
void hideFreeTabBar(Ui_qvUIMainMenu& form) {
    form.free_stackedWidget->setStyleSheet("QStackedWidget{background-color: transparent;}");
    for (QWidget* widget : std::initializer_list<QWidget*>{form.free_home, form.free_rewards, form.free_usage, form.free_upgrade, form.free_menu_box,
                            form.free_bottom_bar}) {
        widget->hide();
    }
}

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
        qvUI::DeferredPictures::install(&window);  // as the main window does
        addPaidPages(form);
        form.map_overlay_page->setVisible(picture.overlays);
        form.in_app_notification->setVisible(picture.overlays);
        if (picture.warning) hideFreeTabBar(form);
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

// A light desktop filling the screen, behind the windows an on-screen picture shows.
void showLightDesktop(QWidget& desktop) {
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    desktop.setStyleSheet("background: #d8dde3;");
    desktop.setAttribute(Qt::WA_StyledBackground);
    desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
}

// The two web dialogs, each with a stand-in page of the site it shows loaded.
qvTEST::HttpReply galleryPage(const char* body) {
    qvTEST::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = std::string("<!DOCTYPE html><html><body style=\"font-family: sans-serif; background: #f4f4f4;"
                             " color: #777777; text-align: center\">") + body + "</body></html>";
    return reply;
}

TEST(Gallery, WebDialogs) {
    QDir().mkpath(galleryFolder());
    qvTEST::HttpStandIn site;
    qvTEST::trustInQt(site);
    site.setReply("/onboarding", galleryPage("<h1>Online privacy for every device</h1><p>Sign up in a minute.</p>"
                                             "<button style=\"background: #6ec572; color: white; border: 0;"
                                             " border-radius: 6px; padding: 12px 40px\">Get started</button>"));
    site.setReply("/dialog/oauth", galleryPage("<h2>Log in to continue</h2><p><input placeholder=\"E-mail\"></p>"
                                               "<p><input type=\"password\" placeholder=\"Password\"></p>"));
    qputenv("QV_ONBOARDING_URL", QByteArray::fromStdString(site.httpsUrl("/onboarding?affiliate_id=%1&locale=%2")));
    qputenv("QV_FACEBOOK_WEB_HOST", QByteArray::fromStdString(site.httpsHost()));

    qvUI::OnboardingDialog onboarding(nullptr, nullptr);
    QSignalSpy loaded(&onboarding, &qvUI::OnboardingDialog::loaded);
    onboarding.resetState();
    ASSERT_TRUE(loaded.wait(20000));
    saveShownWindow(&onboarding, "dialog-onboarding", false);

    qvUI::FacebookLoginDialog facebook;
    facebook.setAppId("123456789012345");
    facebook.setScope({"publish_actions"});
    QWebView* view = facebook.findChild<QWebView*>();
    ASSERT_NE(view, nullptr);
    QSignalSpy finished(view, &QWebView::loadFinished);
    facebook.start();
    ASSERT_TRUE(finished.wait(20000));
    saveShownWindow(&facebook, "dialog-facebook-sign-in", false);
    qunsetenv("QV_ONBOARDING_URL");
    qunsetenv("QV_FACEBOOK_WEB_HOST");
}

// The about box: its backdrop picture is its only background (the corners stay transparent),
// and over a desktop without a compositor its mask keeps the corners to the desktop's colour.
TEST(Gallery, AboutDialog) {
    QDir().mkpath(galleryFolder());
    QWidget desktop;
    showLightDesktop(desktop);
    qvUI::AboutDialog dialog;
    dialog.move(180, 170);
    saveShownWindow(&dialog, "about-dialog", true);
}

// The desktop pop-ups as they appear on screen (translucent parts stay transparent in the PNG).
TEST(Gallery, NotificationPopups) {
    QDir().mkpath(galleryFolder());
    const struct {
        const char* file;
        std::function<qvUI::NotificationWidget::Pointer()> make;
    } popups[] = {
        {"popup-blue", [] { return qvUI::NotificationWidget::create("Connected", "Your connection is now secure.", 1); }},
        {"popup-connected",
         [] {
             return qvUI::NotificationWidget::create("Quenvar VPN connected",
                                                     "You've connected to <b>Germany</b> our secure VPN server.", 1);
         }},
        {"popup-red",
         [] { return qvUI::NotificationWidget::create("Disconnected", "Quenvar VPN is disconnected. Your connection "
                                                                      "is now unprotected.", 2); }},
        {"popup-action",
         [] {
             return qvUI::NotificationWidget::createAction("You're almost out of data",
                                                           "Upgrade for unlimited data on all your devices.",
                                                           "UPGRADE NOW", ":/lock-icon.png");
         }},
    };
    // A light desktop behind the pop-ups, so the on-screen pictures show what the frame covers.
    QWidget desktop;
    showLightDesktop(desktop);
    for (const auto& popup : popups) {
        SCOPED_TRACE(popup.file);
        qvUI::NotificationWidget::Pointer widget = popup.make();
        saveShownWindow(widget->frame.get(), popup.file, true);
    }

    const struct {
        const char* file;
        bool loggedIn, vpnDisconnected, torrentOptimized;
    } notices[] = {
        {"torrent-short", false, false, true},
        {"torrent-protect", false, false, false},
        {"torrent-disconnected", true, true, false},
    };
    for (const auto& notice : notices) {
        SCOPED_TRACE(notice.file);
        qvUI::TorrentNotification window;
        window.setLoggedIn(notice.loggedIn);
        window.setVpnDisconnected(notice.vpnDisconnected);
        window.setTorrentOptimized(notice.torrentOptimized);
        window.show();  // the notice's own show fills, sizes and places it
        saveShownWindow(&window, notice.file, true);
    }
}

// The in-app strip's looks over the menu page.
TEST(Gallery, InAppNotificationStrip) {
    QDir().mkpath(galleryFolder());
    const struct {
        const char* file;
        std::function<void(qvUI::InAppNotifyController&)> set;
    } looks[] = {
        {"strip-cleared", [](qvUI::InAppNotifyController& strip) { strip.clear(); }},
        {"strip-connecting", [](qvUI::InAppNotifyController& strip) { strip.connecting(); }},
        {"strip-switching-regions",
         [](qvUI::InAppNotifyController& strip) { strip.switchingRegions("<b>Germany</b>"); }},
        {"strip-disconnected", [](qvUI::InAppNotifyController& strip) { strip.disconnected(); }},
        {"strip-tunnel-driver", [](qvUI::InAppNotifyController& strip) { strip.tunnelDriverIssue(); }},
        {"strip-update", [](qvUI::InAppNotifyController& strip) { strip.updateAvailable(); }},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.file);
        QWidget window;
        window.setAttribute(Qt::WA_StyledBackground);
        Ui_qvUIMainMenu form;
        form.setupUi(&window);
        qvUI::DeferredPictures::install(&window);  // as the main window does
        addPaidPages(form);
        showPage(form.free_map_page);
        qvUI::InAppNotifyController strip(&window);
        look.set(strip);
        saveShownWindow(&window, look.file, false);
    }
}

// The Wi-Fi security windows: the warning the controller shows, the warning window and the
// onboarding window.
TEST(Gallery, WifiSecurityWindows) {
    QDir().mkpath(galleryFolder());
    qvUI::WifiSecurityDialog dialog;
    saveShownWindow(&dialog, "wifi-security-dialog", false);
    WifiSecurityWarning warning;
    saveShownWindow(&warning, "wifi-security-warning", false);
    qvUI::WifiSecurityOnboarding onboarding;
    saveShownWindow(&onboarding, "wifi-security-onboarding", false);
}

// The main window object in its main states, as the client application drives it.
TEST(Gallery, MainWindowStates) {
    const auto windowPictures = qvUIGallery::prepareMainWindowPictures();

    const struct {
        const char* file;
        std::function<void(qvUI::MainMenu&)> set;
    } states[] = {
        {"window-welcome", [](qvUI::MainMenu& m) { m.ui->stackedWidget->setCurrentWidget(m.ui->welcomePage); }},
        {"window-sign-in", [](qvUI::MainMenu& m) { m.ui->stackedWidget->setCurrentWidget(m.ui->loginPage); }},
        // An account created here signed out: the account-creation page holds nothing of it.
        {"window-register-after-sign-out",
         [](qvUI::MainMenu& m) {
             qvACC::VPN::Account created;
             created.setSubscriberID(qvACC::SubscriberID("carol@example.com"));
             m.session().begin(created);
             m.ui->register_email_edit->setText("carol@example.com");
             m.ui->register_password1_edit->setText("carol's secret");
             m.ui->register_password2_edit->setText("carol's secret");
             m.session().end();
             m.ui->stackedWidget->setCurrentWidget(m.ui->registerPage);
         }},
        {"window-about", [](qvUI::MainMenu& m) { m.about(); }},
        {"window-free-map",
         [](qvUI::MainMenu& m) {
             m.ui->plan_menus->setCurrentWidget(m.ui->free_plans);
             m.bandwidthWarning(true);
             m.showMap(true);
         }},
        {"window-free-data-warning",
         [](qvUI::MainMenu& m) {
             m.ui->plan_menus->setCurrentWidget(m.ui->free_plans);
             m.bandwidthWarning(false);
             m.ui->free_stackedWidget->setCurrentWidget(m.ui->free_bandwidth_warning_page);
         }},
        {"window-free-reward-twitter",
         [](qvUI::MainMenu& m) {
             m.ui->plan_menus->setCurrentWidget(m.ui->free_plans);
             m.bandwidthWarning(true);
             m.ui->free_stackedWidget->setCurrentWidget(m.ui->free_reward_page);
             m.ui->free_reward_stackedWidget->setCurrentWidget(m.ui->free_reward_twitter);
         }},
        {"window-free-reward-facebook-posting",
         [](qvUI::MainMenu& m) {
             m.ui->plan_menus->setCurrentWidget(m.ui->free_plans);
             m.bandwidthWarning(true);
             m.ui->free_stackedWidget->setCurrentWidget(m.ui->free_reward_page);
             m.ui->free_reward_stackedWidget->setCurrentWidget(m.ui->free_reward_share_facebook);
             m.ui->free_reward_share_facebook_status->setPlainText("Private at last with Quenvar.");
             m.ui->free_reward_share_facebook_post->setEnabled(false);  // as while the post runs
         }},
        {"window-paid-map",
         [](qvUI::MainMenu& m) {
             m.ui->plan_menus->setCurrentWidget(m.ui->paid_plans);
             m.ui->regions->show();
             m.ui->region_arrow->show();
             m.setRegionFlag("US");
             m.showMap(true);
         }},
        {"window-paid-torrent-region",
         [](qvUI::MainMenu& m) { m.torrentEnterRegion("Netherlands", "203.0.113.7"); }},
        {"window-paid-torrent-open", [](qvUI::MainMenu& m) { m.torrentStillOpen("Transmission"); }},
        {"window-no-internet",
         [](qvUI::MainMenu& m) { m.ui->plan_menus->setCurrentWidget(m.ui->no_internet_page); }},
    };
    qvACC::VPN::Account account;
    for (const auto& state : states) {
        SCOPED_TRACE(state.file);
        qvUI::AccountSession session;
        qvUI::MainMenu window(session, nullptr, &account, nullptr);
        qvUI::InAppNotifyController strip(&window);  // clears the form's placeholder strip, as the application does
        window.map->map->zoom = 3;
        window.map->setMapCenter(48.8566, 2.3522);
        window.ui->stackedWidget->setCurrentWidget(window.ui->menuPage);
        window.show();  // the plan operations look at what is on screen
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        state.set(window);
        saveShownWindow(&window, state.file, false);
    }
}

// The sign-in and account-creation pages as their dialogs leave them: refused input (message and
// red fields), the busy page, and a device-limit message with its link.
TEST(Gallery, AccountPages) {
    QDir().mkpath(galleryFolder());
    const struct {
        const char* file;
        std::function<void(Ui_qvUIMainMenu&, qvUI::LoginDialog&, qvUI::RegisterDialog&)> set;
    } looks[] = {
        {"sign-in-refused",
         [](Ui_qvUIMainMenu& form, qvUI::LoginDialog& login, qvUI::RegisterDialog&) {
             showPage(form.loginPage);
             form.email_edit->setText("me@example");
             login.onConnectClicked();
         }},
        {"sign-in-busy",
         [](Ui_qvUIMainMenu& form, qvUI::LoginDialog& login, qvUI::RegisterDialog&) {
             showPage(form.loginPage);
             login.setEmail("me@example.com");
             login.hideSignUpLink();
             form.password_edit->setText("***********");
             form.login_signin_btn->setText("LOADING YOUR ACCOUNT...");
             for (QWidget* widget : std::initializer_list<QWidget*>{form.email_edit, form.password_edit,
                                                                    form.login_signin_btn, form.forgot_btn}) {
                 widget->setEnabled(false);
             }
         }},
        {"sign-in-device-limit",
         [](Ui_qvUIMainMenu& form, qvUI::LoginDialog&, qvUI::RegisterDialog&) {
             showPage(form.loginPage);
             form.login_status->setText(qvUI::AccountFlow::richText(
                 "Max number of devices reached. Remove device/upgrade your plan at "
                 "<a href=\"https://accounts.quenvar.invalid/\">accounts.quenvar.invalid</a>"));
         }},
        {"create-account-mismatch",
         [](Ui_qvUIMainMenu& form, qvUI::LoginDialog&, qvUI::RegisterDialog& create) {
             showPage(form.registerPage);
             form.register_email_edit->setText("me@example.com");
             form.register_password1_edit->setText("secret");
             form.register_password2_edit->setText("secreT");
             create.onRegisterClicked();
         }},
        {"create-account-refused",
         [](Ui_qvUIMainMenu& form, qvUI::LoginDialog&, qvUI::RegisterDialog& create) {
             showPage(form.registerPage);
             form.register_email_edit->setText("me@");
             create.onRegisterClicked();
         }},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.file);
        QWidget window;
        window.setAttribute(Qt::WA_StyledBackground);
        Ui_qvUIMainMenu form;
        form.setupUi(&window);
        qvUI::DeferredPictures::install(&window);  // as the main window does
        qvUI::LoginDialog login;
        qvUI::RegisterDialog create;
        login.setPages(qvUI::SignInPages::of(&window, form));
        create.setPages(qvUI::SignInPages::of(&window, form));
        look.set(form, login, create);
        saveShownWindow(&window, look.file, false);
    }
}

// The tray menu signed in and connected, with the region submenu and both feature entries named;
// and as the next account meets it after a sign-out, before its own reports.
TEST(Gallery, TrayMenu) {
    qvACC::VPN::Account account;
    account.setSubscriberID(qvACC::SubscriberID("jane@example.com"));
    qvUI::Settings settings;
    QMenu regions("Quenvar Optimized");
    for (const char* name : {"Quenvar Optimized", "France", "Germany"}) regions.addAction(name);
    for (const bool nextAccount : {false, true}) {
        account.setSubscriberID(qvACC::SubscriberID("jane@example.com"));
        qvUI::AccountSession session;
        session.begin(account);
        qvUI::MenuController controller(session, nullptr, &regions, account, settings, nullptr, nullptr);
        controller.setupMenu();
        controller.hideUpdate();
        controller.setSignedInLayout(true);
        controller.setSignoutEmail();
        controller.connected();
        if (nextAccount) {
            qvACC::BandwidthUsage report;
            report.setPlanName("Free");
            report.setDataLimit(500);
            report.setDataLimitUnit("MB");
            controller.onUpdateBandwidthStatus(report);
            controller.setSignedInLayout(false);  // signed out
            session.end();
            account.setSubscriberID(qvACC::SubscriberID("joe@example.com"));
            session.begin(account);
            controller.setSignedInLayout(true);
            controller.setSignoutEmail();
        }
        QMenu* menu = controller.menu();
        menu->popup(QPoint(300, 150));
        saveShownWindow(menu, nextAccount ? "tray-menu-next-account-loading" : "tray-menu", false);
        menu->hide();
    }
}

using qvUITest::answer;

// The plan pages as a usage report, the feature counters and a location lookup leave them: the
// free plan's usage graph, the paid plan's ad-tracker graph, and the map in both looks.
TEST(Gallery, UsageGraphsAndMap) {
    const auto windowPictures = qvUIGallery::prepareMainWindowPictures();

    std::string usage, blocked;
    for (int day = 0; day < 30; ++day) {
        const long long megabytes = (day * 37 % 23) * 9 + (day % 6 == 0 ? 120 : 20);
        usage += std::string(day ? "," : "") + R"({"total_bytes": )" + std::to_string(megabytes << 20) + "}";
        blocked += std::string(day ? "," : "") + R"({"blocked": )" + std::to_string(day * 53 % 41 + 8) + "}";
    }
    qvACC::FeatureCounter counters(qvACC::APIToken("gallery"), qvACC::DeviceID("gallery"), 0, 0);
    answer(counters, R"({"usage": [)" + usage + R"(], "ad_tracker_blocking": [)" + blocked + "]}");
    qvACC::BandwidthUsage free;
    free.setPlanName("Free");
    free.setDataLimit(500);
    free.setDataLimitUnit("MB");
    free.setCycleDown(312000000);
    qvACC::BandwidthUsage warning = free;  // 85 %: the warning page
    warning.setCycleDown(425000000);
    qvACC::BandwidthUsage paid;
    paid.setPlanName("Unlimited");
    paid.setDataLimit(0);  // no limit: unlimited

    // The in-app strip has no message in these pictures.
    const auto showMapWithoutStrip = [](qvUI::MainMenu& m) {
        m.showMap(true);
        m.ui->in_app_notification->hide();
    };
    const struct {
        const char* file;
        const qvACC::BandwidthUsage* report;
        const char* city;  // the place a lookup found (secure look when the zoom is 3)
        int zoom;
        std::function<void(qvUI::MainMenu&)> set;
        const qvACC::BandwidthUsage* before = nullptr;  // a report of another plan before the features
        const qvACC::BandwidthUsage* next = nullptr;  // a later report, of another plan
    } pictures[] = {
        {"window-free-usage-graph", &free, "Berlin", 5,
         [](qvUI::MainMenu& m) {
             m.showMap(false);
             m.usagePages().drawGraph();
             m.ui->free_stackedWidget->setCurrentWidget(m.ui->free_graph_usage_page);
         }},
        {"window-free-usage-warning", &warning, "Berlin", 5, [](qvUI::MainMenu& m) { m.showMap(false); }},
        {"window-paid-ad-tracker-graph", &paid, "Amsterdam", 3,
         [](qvUI::MainMenu& m) {
             m.showMap(false);
             m.usagePages().drawAdTrackerGraph();
         }},
        {"window-free-map-not-secure", &free, "Berlin", 5, showMapWithoutStrip},
        {"window-free-map-secure", &free, "Amsterdam", 3, showMapWithoutStrip},
        {"window-paid-map-secure", &paid, "Amsterdam", 3, showMapWithoutStrip},
        // A plan change with the window on a page the new plan does not have: its home page.
        {"window-free-home-after-plan-change", &paid, "Amsterdam", 3,
         [](qvUI::MainMenu& m) { m.ui->paid_adtracker->click(); }, nullptr, &free},
        {"window-paid-home-after-plan-change", &free, "Amsterdam", 3,
         [](qvUI::MainMenu& m) { m.ui->free_usage->click(); }, nullptr, &paid},
        // The free plan's report, the feature status, then the report that makes it unlimited.
        {"window-paid-map-after-plan-change", &paid, "Amsterdam", 3, showMapWithoutStrip, &free},
        // Signed out on the usage page, then the next account signed in, its reports not in: no
        // plan's pages, nothing of the account before.
        {"window-next-account-no-plan-yet", &paid, "Berlin", 5,
         [](qvUI::MainMenu& m) {
             m.ui->paid_adtracker->click();
             m.session().end();
             qvACC::VPN::Account next;
             next.setSubscriberID(qvACC::SubscriberID("joe@example.com"));
             m.session().begin(next);
         }},
    };
    qvACC::VPN::Account account;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.file);
        qvUI::AccountSession session;
        qvUI::MainMenu window(session, nullptr, &account, nullptr);
        qvUI::MainMenuProbe::setFeatureCounters(window, counters.usage());
        window.ui->stackedWidget->setCurrentWidget(window.ui->menuPage);
        window.show();  // the plan operations look at what is on screen
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        qvUI::Settings settings;
        qvUI::NotificationManager notifications;
        qvUI::MenuController menu(session, nullptr, nullptr, account, settings, &notifications, nullptr);
        menu.mainMenu = &window;
        menu.setupMenu();
        if (picture.before != nullptr) menu.onUpdateBandwidthStatus(*picture.before);
        qvACC::FeatureRequest features;
        features.feature("ad_tracker_blocking").on = true;
        menu.onUpdateFeatureStatus(features);
        menu.onUpdateBandwidthStatus(*picture.report);

        QTimer retries;
        qvUI::MapLocation::Cache cache;
        qvUI::MapLocation map(window, retries, cache, qvUI::MapLocation::Hooks());
        const bool secure = picture.zoom == qvUI::MapLocation::kSecureZoom;
        if (secure) {
            map.showSecureLook();
        } else {
            map.showNotSecureLook();
        }
        qvACC::GeoRequest lookup{qvACC::APIToken("gallery")};
        answer(lookup, std::string(R"({"geo": {"country_code": ")") + (secure ? "NL" : "DE") +
                           R"(", "country_name": "x", "region_name": ")" + (secure ? "North Holland" : "Berlin") +
                           R"(", "city_name": ")" + picture.city + R"(", "ip": ")" +
                           (secure ? "185.107.56.12" : "203.0.113.41") + R"(", "latitude": )" +
                           (secure ? "52.37" : "52.52") + R"(, "longitude": )" + (secure ? "4.90" : "13.40") + "}}");
        map.onLookup(lookup, picture.zoom);
        picture.set(window);
        if (picture.next != nullptr) {
            menu.onUpdateBandwidthStatus(*picture.next);
            window.ui->in_app_notification->hide();  // shown with the map, without a message here
        }
        saveShownWindow(&window, picture.file, false);
    }
}

// The "Update required" box of a mandatory update, as it opens (then closed with Close).
TEST(Gallery, MandatoryUpdateBox) {
    QDir().mkpath(galleryFolder());
    qvACC::VPN::Account account;
    qvUI::UpdateController controller(account, nullptr, nullptr, nullptr, nullptr);
    qvTEST::ModalDialogCloser closer([](QWidget* modal) {
        QApplication::processEvents();
        const QString path = galleryFolder() + "/mandatory-update-box.png";
        EXPECT_TRUE(qvTEST::saveWidgetPicture(modal, path)) << path.toStdString();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Close)->click();
    });
    controller.showMustApplyUpdate();
    EXPECT_EQ(closer.closed().size(), 1);
}

// The "Quenvar error" box of a client without its service, as it opens (then closed with OK).
TEST(Gallery, ServiceErrorBox) {
    QDir().mkpath(galleryFolder());
    qvTEST::ModalDialogCloser closer([](QWidget* modal) {
        QApplication::processEvents();
        const QString path = galleryFolder() + "/service-error-box.png";
        EXPECT_TRUE(qvTEST::saveWidgetPicture(modal, path)) << path.toStdString();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    qvUI::showCriticalBox(QCoreApplication::translate("qvUI::Application::Impl", "Quenvar error"),
                          qvUI::Application::Impl::serviceRequiredText());
    EXPECT_EQ(closer.closed().size(), 1);
}

// The status window in each state, over a light desktop (the window is a little translucent).
TEST(Gallery, StatusWindow) {
    QDir().mkpath(galleryFolder());
    QWidget desktop;
    showLightDesktop(desktop);
    qvUI::AppletController applet;
    qvUI::ConnectionStatusController* status = applet.connectionStatusController();
    const struct {
        const char* file;
        void (qvUI::ConnectionStatusController::*slot)();
    } states[] = {
        {"status-window-disconnected", &qvUI::ConnectionStatusController::disconnected},
        {"status-window-connecting", &qvUI::ConnectionStatusController::connecting},
        {"status-window-cancelling", &qvUI::ConnectionStatusController::cancelling},
        {"status-window-connected", &qvUI::ConnectionStatusController::connected},
        {"status-window-disconnecting", &qvUI::ConnectionStatusController::disconnecting},
    };
    applet.dialog()->move(225, 200);
    applet.show();
    for (const auto& state : states) {
        SCOPED_TRACE(state.file);
        (status->*state.slot)();
        QTest::qWait(120);  // a few frames of the progress bar
        saveShownWindow(applet.dialog(), state.file, true);
    }
}

}  // namespace
