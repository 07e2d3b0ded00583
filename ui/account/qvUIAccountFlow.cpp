/*
 * Shared helpers of the account flows: the messages delegate to AccountMessages, computerName
 * falls back to a fixed name on failure, and popUp places and queues a notification.
 */
#include "qvUIAccountFlow.h"

#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>

#include <climits>

#include "qvAPIRequest.h"
#include "qvCORLog.h"
#include "qvUINotificationManager.h"
#include "qvUINotificationWidget.h"

namespace qvUI {
namespace AccountFlow {

QString errorMessage(const qvAPI::Request& request, Flavour flavour) {
    return AccountMessages::errorMessage(request, flavour);
}

QString richText(const QString& message) { return AccountMessages::richText(message); }

std::string computerName() {
    char name[1024] = {};
    std::string result;
    // One byte is held back and the buffer starts zeroed, so the name stays terminated even if
    // gethostname truncates it; an empty name counts as failure.
    if (gethostname(name, sizeof(name) - 1) == 0 && name[0] != '\0') {
        result = name;
    } else {
        QV_LOG_ERROR(kLog, "Error in retrieving the computer name.");
        result = "Computer";
    }
    QV_LOG_INFO(kLog, "Retrieved Computer Name: " << result);
    return result;
}

void popUp(NotificationManager* notifications, const QString& title, const QString& message, bool cancelPrevious) {
    const NotificationWidget::Pointer popup = NotificationWidget::create(title, richText(message), 2);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = popup->rect();
        // right() + 1 and bottom() + 1 are the area's outer edges; e.g. a 1920x1040 area at the
        // origin with a 300x100 pop-up gives x = 1920 - 20 - 300 = 1600 and y = 1040 - 20 - 100 +
        // 410 = 1330.
        popup->move(area.right() + 1 - kPopUpMargin - frame.width(),
                    area.bottom() + 1 - kPopUpMargin - frame.height() + kPopUpDrop);
    }
    if (notifications == nullptr) return;
    if (cancelPrevious) notifications->cancelAll();
    notifications->show(popup, kPopUpMs);
}

}  // namespace AccountFlow
}  // namespace qvUI
