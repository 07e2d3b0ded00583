#pragma once
// qvUI::InAppNotifyController: fills the notification strip at the top of the main window's menu
// page ("in_app_notification" with its header, details and icon labels). Each event has one
// setter that writes all four parts, so the strip shows exactly the last message set, or
// nothing after clear(). Messages never time out.
// Made by the application object for its main window (not owned); GUI thread only. The window
// is any widget holding the main window's form: the strip's objects are found by name.
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace qvUI {

class InAppNotifyController : public QObject {
    Q_OBJECT
public:
    explicit InAppNotifyController(QWidget* mainWindow);

    void clear();
    void connecting();
    void reconnecting();
    void disconnected();
    // `region` is display text (callers wrap a region's name in <b></b>); empty means the
    // optimized choice.
    void switchingRegions(const QString& region);
    void couldNotConnect();
    void minorIssue();
    void hotspotDetected();
    void httpProxyDetected();
    void noInternetConnection();
    void noServersFound();
    void regionSwitchingDisabled();
    void tunnelDriverIssue();
    void updateAvailable();

private:
    enum class Look { Cleared, Alert, Progress };
    void set(const QString& header, const QString& details, Look look);

    QWidget* strip_;
    QLabel* header_;
    QLabel* details_;
    QLabel* icon_;
};

}  // namespace qvUI
