// The main window's usage and ad-tracker graphs: the scale, then the drawn pictures and their
// labels from feature-counter replies of the web API's stand-in.
#include <gtest/gtest.h>

#include <QDate>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <map>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTLogCapture.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIGraphScale.h"
#include "qvUIMainMenu.h"
#include "qvUIUsagePages.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::GraphScale;
using Series = std::array<int64_t, GraphScale::kDays>;

// Binary units, so kMB is 1048576 bytes and kGB is 1073741824 bytes; the cases below sit on these
// exact boundaries.
const int64_t kMB = int64_t(1) << 20;
const int64_t kGB = int64_t(1) << 30;

// Index 29 is the newest day. The window tests read column 29 as the latest day and index 0 as the
// oldest.
Series lastDay(int64_t value) {
    Series series{};
    series[29] = value;
    return series;
}

// All expected pixelsPerUnit values are 175 divided by top. For example, 500 MB gives 175/500 =
// 0.35, and 3.5 GB rounds up to a top of 4 GB, giving 175/4 = 43.75.
TEST(GraphScaleTest, UsageScales) {
    const struct {
        const char* name;
        Series bytes;
        GraphScale::Unit unit;
        double top;
        double pixelsPerUnit;
    } cases[] = {
        {"exactly 1 GB switches to GB", lastDay(kGB), GraphScale::Unit::GB, 1, 175},
        {"one byte less stays in MB", lastDay(kGB - 1), GraphScale::Unit::MB, 2000, 0.0875},
        {"500 MB", lastDay(500 * kMB), GraphScale::Unit::MB, 500, 0.35},
        {"3.5 GB", lastDay(7 * kGB / 2), GraphScale::Unit::GB, 4, 43.75},
        {"100 KB: a negative exponent", lastDay(100 * 1024), GraphScale::Unit::MB, 10, 17.5},
    };
    // Each case builds a 30-day series with one nonzero day, so top depends only on that value.
    // 100 KB is about 0.098 MB and still gets a 10 MB top.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphScale scale = GraphScale::ofBytes(c.bytes);
        EXPECT_EQ(scale.unit, c.unit);
        EXPECT_DOUBLE_EQ(scale.top, c.top);
        EXPECT_DOUBLE_EQ(scale.pixelsPerUnit, c.pixelsPerUnit);
        EXPECT_EQ(scale.min, 0);
    }
    // A 500 MB day fills the full 175-pixel height.
    EXPECT_EQ(GraphScale::ofBytes(lastDay(500 * kMB)).barHeight(29), 175) << "a 500 MB day fills the graph";
    // On a 4 GB scale, bars count whole gigabytes. 0.9 GB gives 0 × 43.75 = 0 pixels, and 3.5 GB
    // gives 3 × 43.75 = 131.25, truncated to 131.
    Series mixed = lastDay(7 * kGB / 2);
    mixed[3] = kGB * 9 / 10;
    EXPECT_EQ(GraphScale::ofBytes(mixed).barHeight(3), 0) << "0.9 GB is 0 whole GB";
    EXPECT_EQ(GraphScale::ofBytes(mixed).barHeight(29), 131) << "3 whole GB of a 4 GB scale";
}

// Counts 0 to 29 sum to 435 and peak at 29, which rounds up to a top of 30. Day 29 gets 29 × 175 /
// 30 ≈ 169.2, so 169 pixels.
TEST(GraphScaleTest, AdTrackerScale) {
    Series counts{};
    for (int i = 0; i < 30; ++i) counts[i] = i;
    const GraphScale scale = GraphScale::ofCounts(counts);
    EXPECT_EQ(scale.sum, 435);
    EXPECT_EQ(scale.max, 29);
    EXPECT_EQ(scale.top, 30);
    EXPECT_EQ(scale.barHeight(29), 169);
    EXPECT_EQ(scale.barHeight(0), 0);
}

// An empty series must not divide by zero. Range, top and pixelsPerUnit all stay 0, not NaN, and
// no bar gets height.
TEST(GraphScaleTest, AllZeroCountsHaveNoScaleAndNoBars) {
    for (const GraphScale& scale : {GraphScale::ofBytes(Series{}), GraphScale::ofCounts(Series{})}) {
        EXPECT_EQ(scale.range, 0);
        EXPECT_EQ(scale.top, 0);
        EXPECT_EQ(scale.pixelsPerUnit, 0);
        EXPECT_FALSE(std::isnan(scale.top));
        for (int i = 0; i < 30; ++i) EXPECT_EQ(scale.barHeight(i), 0);
    }
}

// The window over the stand-in: a counter reply is fetched, then drawn.
class GraphWindowTest : public qvTEST::WebAPITest {
protected:
    // The routes and the token are set before the window is built. The window's request is
    // expected to carry the token as its api_session cookie.
    void SetUp() override {
        WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
        account.setAPIToken(qvACC::APIToken("graph-token"));
        window = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
    }
    void TearDown() override {
        window.reset();
        WebAPITest::TearDown();
    }

    // Serves these series, has the window fetch them and waits until they are stored.
    void receive(const Series& bytes, const Series& blocked) {
        // Builds two 30-entry JSON arrays, with a comma before every entry except the first, in
        // the shape the feature-counter reply uses.
        std::string usage, ads;
        for (int i = 0; i < 30; ++i) {
            usage += std::string(i ? "," : "") + R"({"total_bytes": )" + std::to_string(bytes[i]) + "}";
            ads += std::string(i ? "," : "") + R"({"blocked": )" + std::to_string(blocked[i]) + "}";
        }
        server->setReply("/v2/feature_counters",
                         qvTEST::accountReply(R"({"usage": [)" + usage + R"(], "ad_tracker_blocking": [)" + ads + "]}"));
        // The fetch is asynchronous. Waiting up to 10 seconds for received() keeps later draws
        // from reading empty counters.
        window->updateUsageGraph();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().state().featureCounters.received(); }, 10000));
    }

    // Rows of a picture's column that hold the colour.
    static int rowsOf(const QLabel* label, int x, const QColor& colour) {
        // Counts exact colour matches only, so antialiased or blended pixels are not counted.
        const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) rows += QColor(image.pixel(x, y)) == colour;
        return rows;
    }
    static int pixelsOf(const QLabel* label, const QColor& colour) {
        int n = 0;
        // 328 is the picture width checked in AUsageGraphIsDrawnToScale.
        for (int x = 0; x < 328; ++x) n += rowsOf(label, x, colour);
        return n;
    }

    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    std::unique_ptr<qvUI::MainMenu> window;
    const QColor blue{55, 178, 234};
    const QColor orange{253, 165, 40};
};

// Day i's bar starts near x = i × 11. Reading at +4 hits the bar, while +9 lies past its 8-pixel
// width. 250 MB on a 500 MB scale gives 87.5, drawn as 87 rows.
TEST_F(GraphWindowTest, AUsageGraphIsDrawnToScale) {
    Series bytes{};
    bytes[29] = 500 * kMB;
    bytes[0] = 250 * kMB;
    receive(bytes, Series{});
    const auto sent = server->requests("https");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].header("Cookie").find("api_session=graph-token"), std::string::npos);

    window->usagePages().drawGraph();
    Ui_qvUIMainMenu* ui = window->ui;
    ASSERT_FALSE(ui->graph_usage_graph->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(ui->graph_usage_graph->pixmap(Qt::ReturnByValue).size(), QSize(328, 175));
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 29 * 11 + 4, blue), 175) << "the 500 MB day";
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 0 * 11 + 4, blue), 87) << "the oldest day, half of it";
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 15 * 11 + 4, blue), 0) << "a day without use";
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 29 * 11 + 9, blue), 0) << "bars are 8 px wide";
    EXPECT_EQ(ui->graph_usage_max_scale->text(), "500 MB");
    EXPECT_EQ(ui->graph_usage_min_scale->text(), "0 MB");
    const QDate today = QDate::currentDate();
    EXPECT_EQ(ui->graph_usage_today->text(), today.toString("yyyy/MM/dd"));
    EXPECT_EQ(ui->graph_usage_15_days->text(), today.addDays(-15).toString("yyyy/MM/dd"));
    EXPECT_EQ(ui->graph_usage_last_month->text(), today.addDays(-30).toString("yyyy/MM/dd"));

    std::map<std::string, std::string> fields(sent[0].fields.begin(), sent[0].fields.end());
    // The requested span is 2505600 seconds, which is 29 days of 86400 seconds each.
    EXPECT_EQ(std::stoll(fields["end_date"]) - std::stoll(fields["start_date"]), 2505600);
}

// Drawing before any reply and after an all-zero reply must look the same: labels show 0 and no
// blue bars appear. Only the grid is drawn, checked at column 54.
TEST_F(GraphWindowTest, NoCountsDrawOnlyTheGrid) {
    Ui_qvUIMainMenu* ui = window->ui;
    window->usagePages().drawGraph();  // before any reply
    EXPECT_EQ(ui->graph_usage_max_scale->text(), "0 GB");
    EXPECT_EQ(ui->graph_usage_min_scale->text(), "0 MB");
    EXPECT_EQ(pixelsOf(ui->graph_usage_graph, blue), 0);

    receive(Series{}, Series{});  // every new user: all zero, received
    window->usagePages().drawGraph();
    window->usagePages().drawAdTrackerGraph();
    EXPECT_EQ(ui->graph_usage_max_scale->text(), "0 GB");
    EXPECT_EQ(ui->graph_usage_min_scale->text(), "0 MB");
    EXPECT_EQ(pixelsOf(ui->graph_usage_graph, blue), 0);
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 54, QColor(201, 201, 201)), 175) << "a vertical grid line";
    for (QLabel* label : {ui->paid_graph_adtracker_blocked, ui->paid_graph_adtracker_max_scale,
                          ui->paid_graph_adtracker_min_scale}) {
        EXPECT_EQ(label->text(), "0");
    }
    EXPECT_EQ(pixelsOf(ui->paid_graph_adtracker_graph, orange), 0);
    EXPECT_EQ(rowsOf(ui->paid_graph_adtracker_graph, 54, QColor(187, 187, 187)), 175) << "the empty graph's grid";
}

// Drawing the ad-tracker graph also switches paid_stackedWidget to its page, which the last check
// confirms.
TEST_F(GraphWindowTest, TheAdTrackerGraphShowsTheBlockedTrackers) {
    Series blocked{};
    for (int i = 0; i < 30; ++i) blocked[i] = i;
    receive(Series{}, blocked);
    window->usagePages().drawAdTrackerGraph();
    Ui_qvUIMainMenu* ui = window->ui;
    EXPECT_EQ(ui->paid_graph_adtracker_blocked->text(), "435");
    EXPECT_EQ(ui->paid_graph_adtracker_max_scale->text(), "30");
    EXPECT_EQ(ui->paid_graph_adtracker_min_scale->text(), "0");
    EXPECT_EQ(rowsOf(ui->paid_graph_adtracker_graph, 29 * 11 + 4, orange), 169);
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_graph_adtracker);
}

// A tab draws at once what the window holds, and again the answer of its own request when it
// arrives; the ad-tracker graph, whose drawing selects its page, only while its page shows.
TEST_F(GraphWindowTest, EachTabDrawsTheAnswerOfItsOwnRequest) {
    // The reply is served before the click, so the request the tab sends gets the 500 MB series.
    Ui_qvUIMainMenu* ui = window->ui;
    Series blocked{};
    blocked[29] = 29;
    std::string usage, ads;
    for (int i = 0; i < 30; ++i) {
        usage += std::string(i ? "," : "") + R"({"total_bytes": )" + std::to_string(i == 29 ? 500 * kMB : 0) + "}";
        ads += std::string(i ? "," : "") + R"({"blocked": )" + std::to_string(blocked[i]) + "}";
    }
    server->setReply("/v2/feature_counters",
                     qvTEST::accountReply(R"({"usage": [)" + usage + R"(], "ad_tracker_blocking": [)" + ads + "]}"));
    // The click draws at once from what the window holds (nothing yet, so 0 GB), then draws again
    // when its own reply arrives.
    ui->free_usage->click();
    EXPECT_EQ(ui->graph_usage_max_scale->text(), "0 GB") << "nothing received before the first answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->graph_usage_max_scale->text() == "500 MB"; }, 10000));
    EXPECT_EQ(rowsOf(ui->graph_usage_graph, 29 * 11 + 4, blue), 175);

    // The map page is selected first, so the ad-tracker click has to move the stack itself. The
    // wait for a second request shows the tab sent its own request.
    ui->paid_stackedWidget->setCurrentWidget(ui->paid_map_page);
    ui->paid_adtracker->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->requests("https").size() == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->paid_graph_adtracker_blocked->text() == "29"; }, 10000));

    // The user went back to the map: an answer arriving then leaves the page alone.
    qvTEST::LogCapture log;
    // Going home selects the map page before the reply arrives. The log line marks that the reply
    // was handled, and the page must not change.
    ui->paid_home->click();
    ASSERT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_map_page);
    window->updateAdTrackerGraphCall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.anyMessageContains("Ad Tracker Update API called successful."); }, 10000));
    EXPECT_EQ(ui->paid_stackedWidget->currentWidget(), ui->paid_map_page);
}

// The first reply stores 500 MB for the last day. The second reply fails with an API error and
// must leave those counters as they are.
TEST_F(GraphWindowTest, AFailedReplyKeepsTheLastCounters) {
    receive(lastDay(500 * kMB), Series{});
    server->setReply("/v2/feature_counters", qvTEST::accountReply("{}", qvTEST::AccountFault::APIError));
    qvTEST::LogCapture log;
    window->updateAdTrackerGraphCall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.anyMessageContains("API call failed with API error"); }, 10000));
    // Runs any events the failed reply posted, so the check sees the state after they are handled.
    QCoreApplication::processEvents();  // whatever the answer posted to the window is drawn
    EXPECT_EQ(window->session().state().featureCounters.totalBytes()[29], 500 * kMB);
}

}  // namespace
