/*
 * Fills, sizes and places the torrent warning: show() picks the short or full face from the flags,
 * resizes to that face, masks off the hidden pointer band and brings the window to the front. The
 * short face arms the hide timer; the full face stops it and fits its buttons.
 */
#include "qvUITorrentNotification.h"

#include <QApplication>
#include <QScreen>
#include <QFontMetrics>

#include "qvCORLog.h"
#include "qvUIFontFit.h"
#include "ui_qvUITorrentNotification.h"

namespace qvUI {

namespace {


// The width of the button's text in its font, as one line.
int buttonTextWidth(QPushButton* button) {
    // Polishing first applies the style sheet's font before measuring.
    button->ensurePolished();
    return QFontMetrics(button->font()).size(0, button->text()).width();
}

}  // namespace

TorrentNotification::TorrentNotification(QWidget* parent, Qt::WindowFlags flags,
                                         std::unique_ptr<OneShotTimer> hideTimer)
    : QWidget(parent, flags | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::TorrentNotification),
      hideTimer_(hideTimer ? std::move(hideTimer) : std::make_unique<QtOneShotTimer>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    ui->top_arrow->hide();
    connect(ui->button_dismiss, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->button_close, &QPushButton::clicked, this, &QWidget::close);
    // Connected before close, so the signal is emitted while the window is still open: Qt runs
    // slots in connection order.
    connect(ui->button_upgrade, &QPushButton::clicked, this, &TorrentNotification::executionButtonPressed);
    connect(ui->button_upgrade, &QPushButton::clicked, this, &QWidget::close);
}

TorrentNotification::~TorrentNotification() {
    // Stops a pending timed close, whose callback calls close() on this.
    hideTimer_->stop();
    delete ui;
}

void TorrentNotification::setTexts(const QString& title, const QString& description) {
    setWindowTitle(title);
    ui->label_title->setText(title);
    ui->label_description->setText(description);
    // Only the title is fitted, after its text is set: its style-sheet font is scaled by
    // labelFitFactor's factor.
    scaleStyleSheetFont(ui->label_title, labelFitFactor(ui->label_title));
}

void TorrentNotification::showShortNotice() {
    resize(width(), 118);  // the button band, from y 119, falls outside
    const QString title = tr("Torrent Optimized Enabled");
    setTexts(title, tr("Quenvar has detected torrent activity and switched to Torrent Optimized for your protection."));
    // Closes after 6000 ms unless showFullNotice() or the destructor stops the timer first.
    hideTimer_->start(kShortNoticeMs, [this] { close(); });
}

void TorrentNotification::fitButtons() {
    QPushButton* dismiss = ui->button_dismiss;
    QPushButton* upgrade = ui->button_upgrade;
    dismiss->setText(tr("DISMISS"));
    int need = buttonTextWidth(dismiss);
    if (need > dismiss->width()) {
        // The dismiss button grows leftwards keeping its right edge; the upgrade button follows.
        const int delta = need + 10 - upgrade->width();
        upgrade->move(upgrade->x() - delta, upgrade->y());
        dismiss->move(dismiss->x() - delta, dismiss->y());
        dismiss->resize(need + 10, dismiss->height());
    }
    upgrade->setText(tr("LEARN MORE"));
    need = buttonTextWidth(upgrade);
    // Grows leftwards keeping its right edge: at x 200, width 100 and a 120 px text it moves to x
    // 170 with width 130, still ending at 300.
    if (need > upgrade->width()) {
        upgrade->move(upgrade->x() + upgrade->width() - need - 10, upgrade->y());
        upgrade->resize(need + 10, upgrade->height());
    }
}

void TorrentNotification::showFullNotice() {
    // A short notice's timer must not close the full one, which stays until the user acts.
    hideTimer_->stop();
    resize(width(), 167);
    fitButtons();
    // The disconnected text needs both flags; any other combination gives the general warning.
    if (loggedIn_ && vpnDisconnected_) {
        setTexts(tr("Quenvar is disconnected"),
                 tr("Torrent traffic is not supported on this plan. Contact us to upgrade to Quenvar Cresk VPN to "
                    "stay protected while torrenting."));
    } else {
        setTexts(tr("Protect yourself while torrenting"),
                 tr("Your torrent traffic is exposed! Contact us to upgrade to Quenvar Cresk VPN to stay protected "
                    "while torrenting."));
    }
}

void TorrentNotification::show() {
    if (torrentOptimized_) {
        showShortNotice();
    } else {
        showFullNotice();
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // For a 1920 x 1040 available area and a 400 x 167 window: x is 1500, 20 px in from the right,
    // and y is 873, putting the bottom at 1040.
    const int x = available.width() - width() - 20;
    const int y = available.height() - height();
    // The band of the hidden pointer is transparent: without a compositor it would be drawn black.
    const int top = ui->label_bg_lightgray->y();
    setMask(QRect(0, top, width(), height() - top));
    QV_LOG_DEBUG(kLog, "Move torrent notification to position: " << x << ":" << y);
    move(x, y);
    QWidget::show();
    // Clearing minimized, raising and activating bring back a window that was minimized or behind
    // others.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

}  // namespace qvUI
