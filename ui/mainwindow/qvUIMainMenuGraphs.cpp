// The main window's two 30-day bar graphs: data usage on the free plan's usage page and blocked
// ad trackers on the paid plan's ad-tracker page. Both come from the last successful feature-
// counter reply (featureCounters); drawing never changes it, so the graphs can be redrawn from
// one reply any number of times.
//
// The picture: 328 x 175 pixels on a transparent ground, a dashed frame line along the bottom,
// six horizontal grid lines 35 px apart, eight vertical ones 54.5 px apart, and 30 bars 8 px
// wide at x = 11 i, standing on the bottom edge (element 0, the oldest day, on the left). The
// scale is qvUIGraphScale.h's.
#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QPixmap>

#include "qvACCVPNAccount.h"
#include "qvCORLog.h"
#include "qvUIGraphScale.h"
#include "qvUIMainMenu.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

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
    for (int y = 0; y <= kHeight; y += 35) painter.drawLine(0, y, kWidth, y);
    painter.setPen(QPen(verticalGrid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i < 8; ++i) {
        const int x = static_cast<int>(i * 54.5);
        painter.drawLine(x, 0, x, kHeight);
    }
    const bool bars = scale.range > 0 && received;
    if (bars) {
        painter.setPen(Qt::transparent);
        for (int i = GraphScale::kDays - 1; i >= 0; --i) {
            painter.fillRect(QRect(static_cast<int>(i * 11.0), kHeight, 8, -scale.barHeight(i)), barColour);
        }
    }
    return pixmap;
}

void setDates(QLabel* today, QLabel* fifteen, QLabel* thirty) {
    const QDate now = QDate::currentDate();
    today->setText(now.toString("yyyy/MM/dd"));
    fifteen->setText(now.addDays(-15).toString("yyyy/MM/dd"));
    thirty->setText(now.addDays(-30).toString("yyyy/MM/dd"));
}

QString number(double value) { return QString::number(value, 'g', 6); }

}  // namespace

// Asks for the last 30 days' counters; a successful reply replaces m_featureCounters on the GUI
// thread (both graphs always show the same reply) and is drawn there: the usage graph, and the
// ad-tracker graph while its page is the one its plan shows (drawing it selects its page). The
// requests of both graphs share one order: a reply older than the one held is dropped.
void MainMenu::requestCounters(const char* startText, const char* doneText) {
    QV_LOG_INFO(kLog, startText);
    const int64_t now = static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() * 0.001);
    auto request = std::make_shared<qvACC::FeatureCounter>(m_account->apiToken(), m_account->device().id(),
                                                           now - kPeriodSeconds, now);
    const unsigned asked = m_countersAnswer.ask();
    m_tasks.start(request, [this, doneText, asked](qvACC::FeatureCounter& finished) {
        if (checkForRequestErrors(finished.networkCode(), finished.request())) return;
        const qvACC::FeatureCounter record = finished.usage();
        m_tasks.post([this, record, doneText, asked] {
            QV_LOG_DEBUG(kLog, doneText);
            if (!m_countersAnswer.take(asked)) return;  // a later request's answer is drawn already
            m_featureCounters = record;
            drawGraph();
            if (ui->paid_stackedWidget->currentWidget() == ui->paid_graph_adtracker) drawAdTrackerGraph();
        });
    });
}

void MainMenu::updateUsageGraph() {
    requestCounters("Update Usage API starting...", "Usage Update API called successful.");
}

void MainMenu::updateAdTrackerGraphCall() {
    requestCounters("Update Ad Tracker Blocking API starting...", "Ad Tracker Update API called successful.");
}

void MainMenu::drawGraph() {
    QV_LOG_DEBUG(kLog, "Drawing an updated usage graph.");
    const qvACC::FeatureCounter counters = m_featureCounters;
    const GraphScale scale = GraphScale::ofBytes(counters.totalBytes());
    if (scale.min != 0 || scale.max != 0) {
        const QString unit = tr(scale.unit == GraphScale::Unit::GB ? "GB" : "MB");
        ui->graph_usage_max_scale->setText(number(scale.top) + " " + unit);
        ui->graph_usage_min_scale->setText(number(scale.min) + " " + unit);
    } else {
        ui->graph_usage_max_scale->setText("0 " + tr("MB"));
        ui->graph_usage_min_scale->setText("0 " + tr("MB"));
    }
    setDates(ui->graph_usage_today, ui->graph_usage_15_days, ui->graph_usage_last_month);
    if (!(scale.range > 0 && counters.received())) ui->graph_usage_max_scale->setText("0 " + tr("GB"));
    ui->graph_usage_graph->setPixmap(drawBars(scale, counters.received(), kUsageBarColour, kGridColour));
}

void MainMenu::drawAdTrackerGraph() {
    const qvACC::FeatureCounter counters = m_featureCounters;
    const GraphScale scale = GraphScale::ofCounts(counters.blocked());
    setDates(ui->paid_graph_adtracker_today, ui->paid_graph_adtracker_15_days, ui->paid_graph_adtracker_last_month);
    const bool bars = scale.range > 0 && counters.received();
    ui->paid_graph_adtracker_blocked->setText(bars ? number(scale.sum) : "0");
    ui->paid_graph_adtracker_max_scale->setText(bars ? number(scale.top) : "0");
    ui->paid_graph_adtracker_min_scale->setText(bars ? number(scale.min) : "0");
    ui->paid_graph_adtracker_graph->setPixmap(
        drawBars(scale, counters.received(), kAdTrackerBarColour, bars ? kGridColour : kEmptyAdTrackerGridColour));
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_graph_adtracker);
}

}  // namespace qvUI
