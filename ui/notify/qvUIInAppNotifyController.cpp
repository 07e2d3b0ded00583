/*
 * Finds the strip's four objects in the main window by name, once, at construction. Every message
 * goes through set(), which writes both texts, the strip's style sheet and the icon, the last two
 * taken from a table indexed by the look. Each public method only chooses its texts and look, and
 * the texts are translated in this class's context.
 */
#include "qvUIInAppNotifyController.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "qvCORSettings.h"

namespace qvUI {

InAppNotifyController::InAppNotifyController(QWidget* mainWindow)
    : strip_(mainWindow->findChild<QWidget*>("in_app_notification")),
      header_(mainWindow->findChild<QLabel*>("notification_header_text")),
      details_(mainWindow->findChild<QLabel*>("notification_details_text")),
      icon_(mainWindow->findChild<QLabel*>("notification_icon")) {
    // The form must contain all four names, because every setter uses all four pointers; this
    // check exists only in debug builds.
    Q_ASSERT(strip_ && header_ && details_ && icon_);
    clear();  // replaces the form's own default background
}

void InAppNotifyController::set(const QString& header, const QString& details, Look look) {
    struct LookInfo {
        const char* styleSheet;
        const char* icon;
    };
    // Indexed by the enum's value, so the rows must stay in the order Cleared, Alert, Progress:
    // Alert (1) gets the red background with the alert icon, and Progress (2) the blue one.
    static const LookInfo kLooks[] = {
        {"QWidget#in_app_notification{background-color: transparent;}", ":/nothing"},
        {"QWidget#in_app_notification{background-image: url(:/redNotification)}", ":/alertSmall.png"},
        {"QWidget#in_app_notification{background-image: url(:/blueNotification)}", ":/tavloSmall.png"},
    };
    const LookInfo& info = kLooks[static_cast<int>(look)];
    header_->setText(header);
    details_->setText(details);
    // The whole style sheet is replaced, so the previous look's background never stays behind.
    strip_->setStyleSheet(info.styleSheet);
    icon_->setPixmap(QPixmap(info.icon));
}

void InAppNotifyController::clear() { set(QString(), QString(), Look::Cleared); }

void InAppNotifyController::connecting() {
    set(tr("Connecting..."), tr("Just one sec! We're encrypting your internet connection."), Look::Progress);
}

void InAppNotifyController::reconnecting() {
    set(tr("Reconnecting..."), tr("Just one sec! We're encrypting your internet connection."), Look::Progress);
}

void InAppNotifyController::disconnected() {
    set(tr("Disconnected"), tr("Quenvar VPN is disconnected. Your connection is now unprotected."), Look::Alert);
}

void InAppNotifyController::switchingRegions(const QString& region) {
    // An empty region shows the translated optimized name instead of an empty gap; "<b>Europe</b>"
    // gives "Please wait while we switch you to <b>Europe</b>."
    const QString name = region.isEmpty() ? tr("Quenvar Optimized") : region;
    set(tr("Switching regions"), tr("Please wait while we switch you to %1.").arg(name), Look::Progress);
}

void InAppNotifyController::couldNotConnect() {
    set(tr("Could not connect"), tr("Please check your internet connection and try again."), Look::Alert);
}

void InAppNotifyController::minorIssue() {
    set(tr("Oops!"), tr("Looks like a minor issue on our end. Please try again in a minute or two."), Look::Alert);
}

void InAppNotifyController::hotspotDetected() {
    set(tr("Hotspot detected"), tr("A Wi-Fi hotspot is preventing a connection to the Quenvar network."),
        Look::Alert);
}

void InAppNotifyController::httpProxyDetected() {
    set(tr("HTTP proxy detected"), tr("An HTTP proxy is preventing a connecting to the Quenvar network."),
        Look::Alert);
}

void InAppNotifyController::noInternetConnection() {
    set(tr("No internet connection"),
        tr("You are not connected to the internet. Make sure it's working and we'll reconnect you."), Look::Alert);
}

void InAppNotifyController::noServersFound() {
    set(tr("No servers found"), tr("Could not find any servers to connect to. Reverting to previous region."),
        Look::Alert);
}

void InAppNotifyController::regionSwitchingDisabled() {
    set(tr("Region switching disabled"), tr("Please close your Torrent client and try again."), Look::Alert);
}

void InAppNotifyController::tunnelDriverIssue() {
    // Escaped because the address goes into markup both as the link target and as its text, so an
    // & or < in the setting cannot break the link. The markup itself is joined outside tr, so
    // translators see only the two surrounding phrases.
    const QString address =
        QString::fromStdString(qvCOR::setting(qvCOR::Setting::SupportEmailAddress)).toHtmlEscaped();
    set(tr("Tunnel driver issue"),
        tr("Please contact our support team at: ") + "<b><a href=\"mailto:" + address + "\">" + address + "</a></b>" +
            tr(" for help."),
        Look::Alert);
}

void InAppNotifyController::updateAvailable() {
    set(tr("New update available!"), tr("Please update to the latest version of Quenvar VPN."), Look::Alert);
}

}  // namespace qvUI
