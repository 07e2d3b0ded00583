// The map's location refresh: looks, lookups against the web API's stand-in, the cache of the
// unprotected place, the retries and the place label's style.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "qvACCVPNAccount.h"
#include "qvTESTAccountRoutes.h"
#include "qvTESTQt.h"
#include "qvTESTWebAPIFixture.h"
#include "qvUIFontFit.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIMainMenuProbe.h"
#include "qvUIMapLocation.h"
#include "qvUISlippyMap.h"
#include "ui_qvUIMainMenu.h"

namespace {

using qvUI::MapLocation;

// Builds a geo_lookup reply body whose country is always Germany and longitude always 13.4.
// std::to_string writes the latitude with six decimals (52.52 becomes 52.520000), so the tests
// compare it with EXPECT_NEAR.
std::string geo(const char* city, const char* region, const char* ip = "198.51.100.7", double latitude = 52.52) {
    return std::string(R"({"geo": {"country_code": "DE", "country_name": "Germany", "continent_code": "EU", )") +
           R"("region_name": ")" + region + R"(", "city_name": ")" + city + R"(", "ip": ")" + ip +
           R"(", "latitude": )" + std::to_string(latitude) + R"(, "longitude": 13.4}})";
}

// Starts from an ordinary account reply and swaps in a body whose return_code maps the given code
// to "Session expired", which AnExpiredSessionSignsOutWithoutARetry expects to reach the
// invalidSession hook word for word.
qvTEST::HttpReply apiError(const char* code) {
    qvTEST::HttpReply reply = qvTEST::accountReply("{}");
    reply.body = std::string(R"({"return_code": {")") + code + R"(": "Session expired"}})";
    return reply;
}

class MapLocationTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        WebAPITest::SetUp();
        qvTEST::serveAccountRoutes(*server);
        qputenv("QV_ONBOARDING_URL", "http://127.0.0.1:9/onboarding");
        account.setAPIToken(qvACC::APIToken("map-token"));
        window = std::make_unique<qvUI::MainMenu>(session, nullptr, &account, nullptr);
        ui = window->ui;
        MapLocation::Hooks hooks;
        hooks.apiToken = [this] { return account.apiToken(); };
        hooks.regionChoiceDone = [this] { ++regionChoicesDone; };
        hooks.enableTrayRegionMenu = [this] { ++trayRegionMenuEnabled; };
        hooks.invalidSession = [this](const QString& message) { sessionErrors << message; };
        hooks.repaintMenus = [this] { ++repaints; };
        // MapLocation is given the window, timer and cache as references, so all three must
        // outlive it.
        location = std::make_unique<MapLocation>(*window, timer, cache, hooks);
    }
    void TearDown() override {
        // The location goes first because it refers to the window, and the window goes before the
        // web API fixture is torn down.
        location.reset();
        window.reset();
        WebAPITest::TearDown();
    }

    // Updates the map and waits until the lookup's answer has been shown.
    void updateAndWait(int zoom) {
        // Records the current number of HTTPS requests, so the wait below is for this update's own
        // lookup and not an earlier one.
        const size_t before = server->requests("https").size();
        location->update(zoom);
        // update() writes this label synchronously (the first test reads "" right after it), so
        // the marker is set only afterwards; the answer that arrives later replaces it. A session
        // error leaves the label alone, which is why the wait below also stops on one.
        ui->ip_address_text_value->setText("pending");  // the answer can only come after this
        ASSERT_TRUE(server->waitForRequests(before + 1, "https"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ui->ip_address_text_value->text() != "pending" || !sessionErrors.isEmpty(); }, 10000));
    }

    // Samples the pixel at half the width and six tenths of the height; for a 100×50 pixmap that
    // is (50, 30).
    static QRgb centre(const QLabel* label) {
        const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
        return image.pixel(image.width() / 2, image.height() * 6 / 10);
    }

    qvACC::VPN::Account account;
    qvUI::AccountSession session;
    std::unique_ptr<qvUI::MainMenu> window;
    Ui_qvUIMainMenu* ui = nullptr;
    QTimer timer;
    MapLocation::Cache cache;
    std::unique_ptr<MapLocation> location;
    int regionChoicesDone = 0;
    int trayRegionMenuEnabled = 0;
    int repaints = 0;
    QStringList sessionErrors;
};

TEST_F(MapLocationTest, TheFirstNotSecureMapShowsTheLookedUpPlaceAndCachesIt) {
    EXPECT_FALSE(cache.haveCoordinates);
    // The not-secure look, the default map centre and one repaint all happen before update()
    // returns. The address, place, zoom 5 and the cache only follow once the asynchronous answer
    // arrives.
    location->update(MapLocation::kNotSecureZoom);
    EXPECT_EQ(ui->connection_text_value->text(), "Not secure");
    EXPECT_EQ(ui->menu_vpn_status_off->text(), "OFF");
    EXPECT_EQ(ui->menu_vpn_status_on->text(), "");
    EXPECT_EQ(ui->ip_address_text_value->text(), "") << "nothing cached yet";
    EXPECT_EQ(window->map->map->latitude, MapLocation::kDefaultLatitude) << "a defined centre before any lookup";
    EXPECT_EQ(repaints, 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->ip_address_text_value->text() == "198.51.100.7"; }, 10000));
    EXPECT_EQ(ui->internet_text_value->text(), "Berlin, Berlin");
    EXPECT_EQ(ui->torrent_public_ip->text(), "198.51.100.7");
    EXPECT_EQ(window->map->map->zoom, 5);
    EXPECT_NEAR(window->map->map->latitude, 52.52, 1e-6);
    EXPECT_TRUE(cache.haveCoordinates);
    EXPECT_EQ(cache.publicAddress, "198.51.100.7");
    EXPECT_EQ(cache.place, "Germany");
    EXPECT_EQ(regionChoicesDone, 0) << "only a secure lookup frees the region choice";
    const auto sent = server->requests("https");
    // The lookup is expected to carry the account's API token as the api_session cookie.
    EXPECT_EQ(sent.back().path, "/v2/geo_lookup");
    EXPECT_NE(sent.back().header("Cookie").find("api_session=map-token"), std::string::npos);
}

TEST_F(MapLocationTest, ASecureLookupLeavesTheCacheAlone) {
    updateAndWait(MapLocation::kNotSecureZoom);
    // The second lookup answers from a different address and place. The cache should still hold
    // the first, unprotected one afterwards.
    server->setReply("/v2/geo_lookup", qvTEST::accountReply(geo("Paris", "IDF", "203.0.113.9", 48.85)));
    updateAndWait(MapLocation::kSecureZoom);
    EXPECT_EQ(ui->ip_address_text_value->text(), "203.0.113.9");
    EXPECT_EQ(ui->connection_text_value->text(), "Secure");
    EXPECT_EQ(window->map->map->zoom, 3);
    EXPECT_EQ(regionChoicesDone, 1);
    EXPECT_TRUE(ui->regions->isEnabled());
    EXPECT_EQ(cache.publicAddress, "198.51.100.7");

    // Going down: the last unprotected place at once, whatever the next lookup says.
    server->setReply("/v2/geo_lookup", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    // The cached address and country are shown at once. Three requests are awaited: two earlier
    // lookups plus this one. Its HTTP error must not arm the retry timer or change what is shown.
    location->update(MapLocation::kNotSecureZoom);
    EXPECT_EQ(ui->ip_address_text_value->text(), "198.51.100.7");
    EXPECT_EQ(ui->internet_text_value->text(), "Germany");
    EXPECT_NEAR(window->map->map->latitude, 52.52, 1e-6);
    ASSERT_TRUE(server->waitForRequests(3, "https"));
    QTest::qWait(200);
    EXPECT_FALSE(timer.isActive()) << "a failed not-secure lookup is not retried";
    EXPECT_EQ(ui->ip_address_text_value->text(), "198.51.100.7");
}

TEST_F(MapLocationTest, AnExpiredSessionSignsOutWithoutARetry) {
    // Return code 21 is expected to end in one invalidSession call carrying the reply's message,
    // with no retry armed.
    server->setReply("/v2/geo_lookup", apiError("21"));
    updateAndWait(MapLocation::kSecureZoom);
    ASSERT_EQ(sessionErrors.size(), 1);
    EXPECT_EQ(sessionErrors[0], "Session expired");
    EXPECT_FALSE(timer.isActive());
}

TEST_F(MapLocationTest, FailingSecureLookupsAreRetriedFiveTimes) {
    server->setReply("/v2/geo_lookup", qvTEST::accountReply("{}", qvTEST::AccountFault::HttpError));
    updateAndWait(MapLocation::kSecureZoom);
    // Each failed secure lookup shows "Loading..." and arms the 5000 ms timer. Calling refresh()
    // directly stands in for the timeout, so retries() counts 1 to 5 and each retry sends one more
    // request.
    for (int retry = 1; retry <= 5; ++retry) {
        SCOPED_TRACE(retry);
        EXPECT_EQ(ui->ip_address_text_value->text(), "Loading...");
        EXPECT_EQ(ui->internet_text_value->text(), "Loading...");
        ASSERT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), 5000);
        location->refresh();  // the timer's timeout, without the wait
        ui->ip_address_text_value->setText("pending");
        EXPECT_EQ(location->retries(), retry);
        ASSERT_TRUE(server->waitForRequests(retry + 1, "https"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timer.isActive(); }, 10000));
    }
    // Six requests in all: the first lookup and five retries. The hook that enables the tray's
    // region menu ran at least once for each of the six failures.
    location->refresh();  // the sixth failure is only logged
    EXPECT_FALSE(timer.isActive());
    QTest::qWait(200);
    EXPECT_EQ(server->requests("https").size(), 6u);
    EXPECT_GE(trayRegionMenuEnabled, 6);

    // A success starts the count again.
    server->setReply("/v2/geo_lookup", qvTEST::accountReply(geo("Berlin", "Berlin")));
    // A successful lookup brings retries() back to zero.
    updateAndWait(MapLocation::kSecureZoom);
    EXPECT_EQ(location->retries(), 0);
}

// The cases run at 14 characters ("Berlin, Berlin") for 12px, 15 characters for 11px, an empty
// city falling back to the country with the style untouched, and 24 characters, where the font is
// shrunk further until the label fits (fit factor at least 0.99).
TEST_F(MapLocationTest, ThePlaceLabelNarrowsPastFourteenCharacters) {
    const struct {
        const char* city;
        const char* region;
        const char* text;
        const char* style;
    } cases[] = {
        {"Berlin", "Berlin", "Berlin, Berlin", "QLabel{color:#fff; font-size: 12px;}"},
        {"Berlin", "Berlinn", "Berlin, Berlinn", "QLabel{color:#fff; font-size: 11px;}"},
        {"", "Bavaria", "Germany", "unchanged"},
        {"Amsterdam", "North Holland", "Amsterdam, North Holland", nullptr},  // smaller still, to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A sentinel style, so a case that never touches the style sheet can be told apart from
        // one that sets it.
        ui->internet_text_value->setStyleSheet("unchanged");
        server->setReply("/v2/geo_lookup", qvTEST::accountReply(geo(c.city, c.region)));
        updateAndWait(MapLocation::kSecureZoom);
        EXPECT_EQ(ui->internet_text_value->text(), c.text);
        if (c.style != nullptr) {
            EXPECT_EQ(ui->internet_text_value->styleSheet(), c.style);
        } else {
            EXPECT_NE(ui->internet_text_value->styleSheet(), "QLabel{color:#fff; font-size: 11px;}");
            EXPECT_GE(qvUI::labelFitFactor(ui->internet_text_value), 0.99f);
        }
    }
}

// Each look is checked by the colour at the centre of the overlay images. The secure look's
// bottom-right bubble turns red on a free plan and green otherwise.
TEST_F(MapLocationTest, LooksSetTheOverlay) {
    const QRgb red = QColor("#e56f6f").rgb(), green = QColor("#6ec572").rgb(), grey = QColor("#a9a9a9").rgb();
    location->showNeutralLook();
    EXPECT_EQ(centre(ui->bubble_top_left_image), grey);
    EXPECT_EQ(centre(ui->map_pin_image), grey);
    EXPECT_EQ(ui->connection_text_value->text(), "Not secure");

    qvUI::MainMenuProbe::setFreePlan(*window, false);
    location->showSecureLook();
    EXPECT_EQ(centre(ui->bubble_bottom_right_image), green);
    EXPECT_EQ(ui->menu_vpn_status_on->text(), "ON");
    EXPECT_EQ(ui->menu_vpn_status_off->text(), "");
    qvUI::MainMenuProbe::setFreePlan(*window, true);
    location->showSecureLook();
    EXPECT_EQ(centre(ui->bubble_bottom_right_image), red) << "a free plan blocks no ad trackers";
    EXPECT_EQ(centre(ui->bubble_top_left_image), green);

    location->showNotSecureLook();
    EXPECT_EQ(centre(ui->bubble_top_right_image), red);
    // Four look calls were made above, and each one repaints the menus once.
    EXPECT_EQ(repaints, 4);
}

}  // namespace
