#pragma once
// qvUI::TorrentNotification: the warning shown at the bottom right of the primary screen when a
// torrent program runs. Two faces, chosen at each show() from the flags:
//   - torrentOptimized: a short notice (118 px high, no buttons) that closes itself after 6 s;
//   - otherwise: the full notice with "LEARN MORE" and "DISMISS" that stays until the user acts.
// "LEARN MORE" emits executionButtonPressed() and closes; "DISMISS" and the close mark close.
// The buttons widen (never shrink) to their translated texts, the title font shrinks to fit.
// One instance lives as long as the application object; GUI thread only.
#include <QWidget>

#include <memory>

#include "qvUIOneShotTimer.h"

namespace Ui {
class TorrentNotification;
}

namespace qvUI {

class TorrentNotification : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShortNoticeMs = 6000;

    // The hide timer defaults to a real one; tests pass their own.
    explicit TorrentNotification(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                                 std::unique_ptr<OneShotTimer> hideTimer = nullptr);
    ~TorrentNotification() override;

    // Take effect at the next show().
    void setLoggedIn(bool loggedIn) { loggedIn_ = loggedIn; }
    void setVpnDisconnected(bool vpnDisconnected) { vpnDisconnected_ = vpnDisconnected; }
    void setTorrentOptimized(bool torrentOptimized) { torrentOptimized_ = torrentOptimized; }

    // Fills, sizes, places and shows the window (hides QWidget::show).
    void show();

signals:
    void executionButtonPressed();

private:
    void showShortNotice();
    void showFullNotice();
    void fitButtons();
    void setTexts(const QString& title, const QString& description);

    Ui::TorrentNotification* ui;
    bool loggedIn_ = false;
    bool vpnDisconnected_ = false;
    bool torrentOptimized_ = false;
    std::unique_ptr<OneShotTimer> hideTimer_;
};

}  // namespace qvUI
