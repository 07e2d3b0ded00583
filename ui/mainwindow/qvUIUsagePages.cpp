/*
 * Draws the paid pages' two graphs, data used and ads or trackers blocked, from the account's
 * feature counters. ask() fetches the counters for the last kPeriodSeconds, and one AccountRequest
 * orders both graphs' requests. An answer taken on the GUI thread replaces
 * AccountState::featureCounters and redraws the usage graph, and the ad-tracker graph only while
 * its page shows. Both pictures come from drawBars with a GraphScale of the matching series. A
 * session's end or start redraws both from whatever the state then holds.
 */
#include "qvUIUsagePages.h"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>

#include "qvACCFeatureCounter.h"
#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIAccountSession.h"
#include "qvUIGraphScale.h"
#include "qvUIMainMenu.h"
#include "qvUIWindowTasks.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// Every graph picture is kWidth by kHeight pixels, and bars grow up from the bottom edge at y =
// kHeight.
const int kWidth = 328;
const int kHeight = 175;
const int64_t kPeriodSeconds = 2505600;  // 29 days
const QColor kGridColour(201, 201, 201);
const QColor kEmptyAdTrackerGridColour(187, 187, 187);
const QColor kUsageBarColour(55, 178, 234);
const QColor kAdTrackerBarColour(253, 165, 40);

// The frame and grid, then (when there is something to show) the bars.
QPixmap drawBars(const GraphScale& scale, bool received, const QColor& barColour, const QColor& verticalGrid) {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(kGridColour, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::transparent);
    painter.drawRect(0, 174, 328, 5);
    painter.setBrush(barColour);
    // Dashed horizontal grid lines at y = 0, 35, 70, 105, 140 and 175, six in all.
    for (int y = 0; y <= kHeight; y += 35) painter.drawLine(0, y, kWidth, y);
    painter.setPen(QPen(verticalGrid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i < 8; ++i) {
        // Vertical grid positions are i * 54.5 truncated: 0, 54, 109, 163 and so on.
        const int x = static_cast<int>(i * 54.5);
        painter.drawLine(x, 0, x, kHeight);
    }
    // With nothing received or a zero range, only the frame and grid are drawn.
    const bool bars = scale.range > 0 && received;
    if (bars) {
        painter.setPen(Qt::transparent);
        for (int i = GraphScale::kDays - 1; i >= 0; --i) {
            // Bar i starts at x = i * 11 (day 3 at 33) and is 8 px wide; its negative height makes
            // it rise from the bottom edge by barHeight(i).
            painter.fillRect(QRect(static_cast<int>(i * 11.0), kHeight, 8, -scale.barHeight(i)), barColour);
        }
    }
    return pixmap;
}

void setDates(QLabel* today, QLabel* fifteen, QLabel* thirty) {
    // All three date labels are counted back from today's date when drawn, not from the counters'
    // period.
    const QDate now = QDate::currentDate();
    today->setText(now.toString("yyyy/MM/dd"));
    fifteen->setText(now.addDays(-15).toString("yyyy/MM/dd"));
    thirty->setText(now.addDays(-30).toString("yyyy/MM/dd"));
}

// Six significant digits: 1234567 prints as "1.23457e+06", and 12.5 as "12.5".
QString number(double value) { return QString::number(value, 'g', 6); }

}  // namespace

UsagePages::UsagePages(const WindowPage& page)
    : m_page(page), m_counters(page.session, [this] { ask(m_lastTexts[0], m_lastTexts[1]); }) {
    // The next account's graphs start empty.
    const auto drawEmpty = [this] {
        drawGraph();
        drawAdTrackerPicture();
    };
    // m_counters is the connection's context, so these redraws stop with it.
    QObject::connect(&page.session, &AccountSession::ended, &m_counters, drawEmpty);
    QObject::connect(&page.session, &AccountSession::began, &m_counters, drawEmpty);
}

// The requests of both graphs share one order: an answer older than the one held is dropped.
void UsagePages::ask(const char* startText, const char* doneText) {
    QV_LOG_INFO(kLog, startText);
    m_lastTexts[0] = startText;
    m_lastTexts[1] = doneText;
    // Milliseconds are scaled to seconds and truncated, so the request covers [now -
    // kPeriodSeconds, now].
    const int64_t now = static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() * 0.001);
    auto request = std::make_shared<qvACC::FeatureCounter>(m_page.account.apiToken(), m_page.account.device().id(),
                                                           now - kPeriodSeconds, now);
    const AccountRequest::Asked asked = m_counters.ask();
    m_page.tasks.start(request, [this, doneText, asked](qvACC::FeatureCounter& finished) {
        // Pool thread: only a cancellation goes back to the GUI thread; any other failure leaves
        // the drawn graphs as they are.
        if (m_page.window.checkForRequestErrors(finished.networkCode(), finished.request())) {
            if (AccountRequest::wasCancelled(finished.networkCode())) {
                m_page.tasks.post([this, asked] { m_counters.cancelled(asked); });
            }
            return;
        }
        const qvACC::FeatureCounter record = finished.usage();
        m_page.tasks.post([this, record, doneText, asked] {
            QV_LOG_DEBUG(kLog, doneText);
            if (!m_counters.take(asked)) return;  // a later request's answer, or another account's
            m_page.session.state().featureCounters = record;
            drawGraph();
            // drawAdTrackerGraph also switches to its page, so it is called only while that page
            // is already current.
            if (m_page.ui.paid_stackedWidget->currentWidget() == m_page.ui.paid_graph_adtracker) drawAdTrackerGraph();
        });
    });
}

void UsagePages::drawGraph() {
    QV_LOG_DEBUG(kLog, "Drawing an updated usage graph.");
    Ui_qvUIMainMenu& ui = m_page.ui;
    const qvACC::FeatureCounter counters = m_page.session.state().featureCounters;
    const GraphScale scale = GraphScale::ofBytes(counters.totalBytes());
    // A scale with min and max both zero has nothing to label, so both labels read zero.
    if (scale.min != 0 || scale.max != 0) {
        const QString unit = WindowPage::tr(scale.unit == GraphScale::Unit::GB ? "GB" : "MB");
        ui.graph_usage_max_scale->setText(number(scale.top) + " " + unit);
        ui.graph_usage_min_scale->setText(number(scale.min) + " " + unit);
    } else {
        ui.graph_usage_max_scale->setText("0 " + WindowPage::tr("MB"));
        ui.graph_usage_min_scale->setText("0 " + WindowPage::tr("MB"));
    }
    setDates(ui.graph_usage_today, ui.graph_usage_15_days, ui.graph_usage_last_month);
    if (!(scale.range > 0 && counters.received())) ui.graph_usage_max_scale->setText("0 " + WindowPage::tr("GB"));
    ui.graph_usage_graph->setPixmap(drawBars(scale, counters.received(), kUsageBarColour, kGridColour));
}

void UsagePages::drawAdTrackerGraph() {
    drawAdTrackerPicture();
    // The picture is redrawn before the page shows, so the page never appears with an old picture.
    m_page.ui.paid_stackedWidget->setCurrentWidget(m_page.ui.paid_graph_adtracker);
}

void UsagePages::drawAdTrackerPicture() {
    Ui_qvUIMainMenu& ui = m_page.ui;
    const qvACC::FeatureCounter counters = m_page.session.state().featureCounters;
    const GraphScale scale = GraphScale::ofCounts(counters.blocked());
    setDates(ui.paid_graph_adtracker_today, ui.paid_graph_adtracker_15_days, ui.paid_graph_adtracker_last_month);
    const bool bars = scale.range > 0 && counters.received();
    // The blocked total and scale labels show numbers only when bars are drawn, and "0" otherwise.
    ui.paid_graph_adtracker_blocked->setText(bars ? number(scale.sum) : "0");
    ui.paid_graph_adtracker_max_scale->setText(bars ? number(scale.top) : "0");
    ui.paid_graph_adtracker_min_scale->setText(bars ? number(scale.min) : "0");
    ui.paid_graph_adtracker_graph->setPixmap(
        drawBars(scale, counters.received(), kAdTrackerBarColour, bars ? kGridColour : kEmptyAdTrackerGridColour));
}

}  // namespace qvUI
