// The in-app notification strip: every setter's title, explanation, look and icon on the main
// window's form; the cleared state at construction.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>

#include <functional>

#include "qvCORSettings.h"
#include "qvTESTQt.h"
#include "qvUIInAppNotifyController.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::InAppNotifyController;

// The expected style sheets are compared character for character with what the controller sets, so
// spacing and case matter.
const char* const kAlert = "QWidget#in_app_notification{background-image: url(:/redNotification)}";
const char* const kProgress = "QWidget#in_app_notification{background-image: url(:/blueNotification)}";
const char* const kCleared = "QWidget#in_app_notification{background-color: transparent;}";
// The shared explanation of the connecting and reconnecting states.
const char* const kWait = "Just one sec! We're encrypting your internet connection.";

class InAppNotifyControllerTest : public ::testing::Test {
protected:
    // The main window's generated form is laid out on a plain widget, and the controller is given
    // only that widget.
    InAppNotifyControllerTest() { form.setupUi(&window); }

    // Pixmaps are compared as images, because QPixmap has no equality operator. The expected icon
    // is whatever loading the same resource path yields.
    void expectStrip(const QString& header, const QString& details, const char* style, const char* icon) {
        EXPECT_EQ(form.notification_header_text->text(), header);
        EXPECT_EQ(form.notification_details_text->text(), details);
        EXPECT_EQ(form.in_app_notification->styleSheet(), style);
        EXPECT_EQ(form.notification_icon->pixmap(Qt::ReturnByValue).toImage(), QPixmap(icon).toImage());
    }

    QWidget window;
    Ui_qvUIMainMenu form;
};

// All cases run in order on one strip, so each setter must overwrite the title, explanation, look
// and icon that the one before left. Clear after connecting and the repeated update case show
// this.
TEST_F(InAppNotifyControllerTest, EachSetterWritesItsMessageAndLook) {
    InAppNotifyController strip(&window);
    // The support address comes from the core settings, so the expected link follows whatever
    // address is configured.
    const QString mail = QString::fromStdString(qvCOR::setting(qvCOR::Setting::SupportEmailAddress));
    const struct {
        const char* name;
        std::function<void()> set;
        QString header;
        QString details;
        const char* style;
        const char* icon;
    } cases[] = {
        {"connecting", [&] { strip.connecting(); }, "Connecting...", kWait, kProgress, ":/tavloSmall.png"},
        {"clear", [&] { strip.clear(); }, "", "", kCleared, ":/nothing"},
        {"reconnecting", [&] { strip.reconnecting(); }, "Reconnecting...", kWait, kProgress, ":/tavloSmall.png"},
        {"disconnected", [&] { strip.disconnected(); }, "Disconnected",
         "Quenvar VPN is disconnected. Your connection is now unprotected.", kAlert, ":/alertSmall.png"},
        {"switching regions", [&] { strip.switchingRegions("<b>Germany</b>"); }, "Switching regions",
         "Please wait while we switch you to <b>Germany</b>.", kProgress, ":/tavloSmall.png"},
        {"switching to the optimized choice", [&] { strip.switchingRegions(QString()); }, "Switching regions",
         "Please wait while we switch you to Quenvar Optimized.", kProgress, ":/tavloSmall.png"},
        {"could not connect", [&] { strip.couldNotConnect(); }, "Could not connect",
         "Please check your internet connection and try again.", kAlert, ":/alertSmall.png"},
        {"minor issue", [&] { strip.minorIssue(); }, "Oops!",
         "Looks like a minor issue on our end. Please try again in a minute or two.", kAlert, ":/alertSmall.png"},
        {"hotspot", [&] { strip.hotspotDetected(); }, "Hotspot detected",
         "A Wi-Fi hotspot is preventing a connection to the Quenvar network.", kAlert, ":/alertSmall.png"},
        {"proxy", [&] { strip.httpProxyDetected(); }, "HTTP proxy detected",
         "An HTTP proxy is preventing a connecting to the Quenvar network.", kAlert, ":/alertSmall.png"},
        {"no internet", [&] { strip.noInternetConnection(); }, "No internet connection",
         "You are not connected to the internet. Make sure it's working and we'll reconnect you.", kAlert,
         ":/alertSmall.png"},
        {"no servers", [&] { strip.noServersFound(); }, "No servers found",
         "Could not find any servers to connect to. Reverting to previous region.", kAlert, ":/alertSmall.png"},
        {"region switching disabled", [&] { strip.regionSwitchingDisabled(); }, "Region switching disabled",
         "Please close your Torrent client and try again.", kAlert, ":/alertSmall.png"},
        {"tunnel driver", [&] { strip.tunnelDriverIssue(); }, "Tunnel driver issue",
         "Please contact our support team at: <b><a href=\"mailto:" + mail + "\">" + mail + "</a></b> for help.",
         kAlert, ":/alertSmall.png"},
        {"update", [&] { strip.updateAvailable(); }, "New update available!",
         "Please update to the latest version of Quenvar VPN.", kAlert, ":/alertSmall.png"},
        {"update again: unchanged", [&] { strip.updateAvailable(); }, "New update available!",
         "Please update to the latest version of Quenvar VPN.", kAlert, ":/alertSmall.png"},
    };
    // SCOPED_TRACE puts the case name on every failure from expectStrip.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        expectStrip(c.header, c.details, c.style, c.icon);
    }
}

TEST_F(InAppNotifyControllerTest, StartsCleared) {
    // The form's own style differs from the cleared one, so the match below proves that the
    // controller's constructor cleared the strip.
    EXPECT_NE(form.in_app_notification->styleSheet(), kCleared);  // the form's own default
    InAppNotifyController strip(&window);
    expectStrip("", "", kCleared, ":/nothing");
    // The alert icon must load. Otherwise two null images would compare equal and the icon checks
    // would pass without testing anything.
    EXPECT_TRUE(QPixmap(":/alertSmall.png").toImage() != QImage());  // the icons exist
}

}  // namespace
