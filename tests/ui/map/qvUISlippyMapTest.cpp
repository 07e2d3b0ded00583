// The map model and widget: tile numbers for known places, what a new centre or zoom loads,
// and what the widget draws.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvUILightMaps.h"
#include "qvUIMapTestSupport.h"
#include "qvUISlippyMap.h"

namespace {

using qvUI::LightMaps;
using qvUI::SlippyMap;
using namespace qvUITest;

// Each test gets a fresh LightMaps widget with a 339 x 295 viewport. Every rectangle the map
// reports through SlippyMap::updated is kept in updates.
class Map : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        useResourceFolder(buildTree());
        widget = std::make_unique<LightMaps>();
        // With this size the centre pixel is (169, 147), and the viewport needs 2 or 3 tiles each
        // way.
        widget->setFixedSize(339, 295);
        // A 256 x 256 rectangle marks one tile loaded. A whole-viewport rectangle (339 x 295)
        // marks a redraw, so tileLoads does not count it.
        QObject::connect(widget->map, &SlippyMap::updated, [this](const QRect& r) { updates.push_back(r); });
    }

    // The tile whose box holds the viewport's centre pixel.
    QPoint centreTile() const {
        const SlippyMap& m = *widget->map;
        // tileOffset is where the range's top-left tile starts on screen. Subtracting it and
        // dividing by 256 gives the index within the range. For example, with an offset of -100,
        // (169 + 100) / 256 = 1.
        const QPoint inRange((m.width / 2 - m.tileOffset.x()) / 256, (m.height / 2 - m.tileOffset.y()) / 256);
        return m.tileRange.topLeft() + inRange;
    }

    int tileLoads() const {
        int loads = 0;
        for (const QRect& r : updates) loads += r.size() == QSize(256, 256) ? 1 : 0;
        return loads;
    }

    QImage draw() {
        // The image starts black, so any pixel the render leaves untouched shows as black rather
        // than as lightGray.
        QImage image(widget->map->width, widget->map->height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        widget->map->render(&painter, image.rect());
        return image;
    }

    // The viewport pixel of a place, from the Web Mercator formula and the current centre.
    QPoint pixelOf(double latitude, double longitude) const {
        const SlippyMap& m = *widget->map;
        // ldexp(256, zoom) is the world's width in pixels, 256 * 2^zoom, which is 2048 at zoom 3.
        // Longitude maps onto it linearly, so 0 degrees gives 1024.
        auto x = [&](double lon) { return (lon + 180.0) / 360.0 * std::ldexp(256.0, m.zoom); };
        auto y = [&](double lat) {
            const double phi = lat * M_PI / 180.0;
            // The Mercator y, with 0 at the top. At latitude 0 the log term is log(0 + 1) = 0, so
            // y is half the world: 1024 at zoom 3.
            return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * std::ldexp(256.0, m.zoom);
        };
        // The place's offset from the map's own centre, added to the viewport centre. The cast
        // truncates toward zero.
        return QPoint(m.width / 2 + static_cast<int>(x(longitude) - x(m.longitude)),
                      m.height / 2 + static_cast<int>(y(latitude) - y(m.latitude)));
    }

    void centreOn(int zoom, double latitude, double longitude) {
        // The zoom is set first, because setMapCenter computes the tiles with whatever zoom is
        // current.
        widget->map->zoom = zoom;
        widget->setMapCenter(latitude, longitude);
    }

    // One map per process: the tile connections have fixed names, so a newer map takes them
    // over. Each test makes its own.
    std::unique_ptr<LightMaps> widget;
    std::vector<QRect> updates;
};

// Worked case: Null Island at zoom 3 gives pixel (1024, 1024), and 1024 / 256 = 4, so the tile is
// (4, 4). At ±179.9 degrees the tile is column 7 or column 0. The poles clamp to kMaxLatitude,
// which gives rows 0 and 31 at zoom 5.
TEST_F(Map, TileNumbersOfKnownCentres) {
    const struct {
        const char* place;
        int zoom;
        double latitude, longitude;
        int column, row;
    } cases[] = {
        {"London", 5, 51.5074, -0.1278, 15, 10},          {"London", 3, 51.5074, -0.1278, 3, 2},
        {"New York", 3, 40.7128, -74.0060, 2, 3},        {"Sydney", 5, 33.8688 * -1, 151.2093, 29, 19},
        {"Null Island", 3, 0.0, 0.0, 4, 4},              {"Null Island", 5, 0.0, 0.0, 16, 16},
        {"just west of the date line", 3, 10.0, 179.9, 7, 3},
        {"just east of the date line", 3, 10.0, -179.9, 0, 3},
        {"near the top of the map", 5, 85.0, 0.0, 16, 0}, {"near the bottom", 5, -85.0, 0.0, 16, 31},
        {"north pole, clamped", 5, 90.0, 10.0, 16, 0},    {"south pole, clamped", 5, -90.0, 10.0, 16, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.place) + " at zoom " + std::to_string(c.zoom));
        centreOn(c.zoom, c.latitude, c.longitude);
        EXPECT_EQ(centreTile(), QPoint(c.column, c.row));
        // 339 x 295 always needs 2 or 3 tiles each way, the offset lies in -255..0.
        EXPECT_GE(widget->map->tileRange.width(), 2);
        EXPECT_LE(widget->map->tileRange.width(), 3);
        EXPECT_GE(widget->map->tileRange.height(), 2);
        EXPECT_LE(widget->map->tileRange.height(), 3);
        EXPECT_GE(widget->map->tileOffset.x(), -255);
        EXPECT_LE(widget->map->tileOffset.x(), 0);
        EXPECT_GE(widget->map->tileOffset.y(), -255);
        EXPECT_LE(widget->map->tileOffset.y(), 0);
        // In the pole cases, the stored centre latitude must come out clamped and finite, not 90
        // or infinite.
        EXPECT_TRUE(std::isfinite(widget->map->latitude));
        EXPECT_LE(std::abs(widget->map->latitude), SlippyMap::kMaxLatitude);
    }
}

TEST_F(Map, ACentreThatIsNotFiniteIsIgnored) {
    centreOn(5, 48.86, 2.35);
    const QRect range = widget->map->tileRange;
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        qvTEST::LogCapture log;
        updates.clear();
        // Latitude and longitude are each fed a bad value in turn. Neither call may move the map
        // or emit any update.
        widget->setMapCenter(bad, 2.0);
        widget->setMapCenter(40.0, bad);
        EXPECT_TRUE(updates.empty());
        EXPECT_EQ(widget->map->tileRange, range);
        EXPECT_DOUBLE_EQ(widget->map->latitude, 48.86);
        EXPECT_TRUE(log.contains("WARN", "ui", "Map centre ignored"));
    }
}

TEST_F(Map, ANewCentreLoadsOnlyTheTilesItLacks) {
    centreOn(5, 48.86, 2.35);  // Paris
    const int first = tileLoads();
    // One column and one row beyond the range are fetched too.
    EXPECT_EQ(first, (widget->map->tileRange.width() + 1) * (widget->map->tileRange.height() + 1));
    // The tile updates come first and the whole-viewport redraw comes last.
    EXPECT_EQ(updates.back(), QRect(0, 0, 339, 295));

    updates.clear();
    // At zoom 5 a tile spans 360 / 32 = 11.25 degrees of longitude. A move of 0.04 degrees keeps
    // the same range, so there is one redraw and no loads.
    centreOn(5, 48.9, 2.4);  // a few kilometres away: same tiles
    EXPECT_EQ(tileLoads(), 0);
    ASSERT_EQ(updates.size(), 1u);

    updates.clear();
    centreOn(5, -33.87, 151.21);  // Sydney: all new, and Paris's tiles leave the cache
    EXPECT_GT(tileLoads(), 0);
    // Cached tiles may only lie within 2 tiles of the new range, so none of Paris's tiles may
    // remain.
    const QRect keep = widget->map->tileRange.adjusted(-2, -2, 2, 2);
    for (auto it = widget->map->tileCache.cbegin(); it != widget->map->tileCache.cend(); ++it) {
        EXPECT_TRUE(keep.contains(it.key().x, it.key().y));
    }
}

TEST_F(Map, DrawsLandWhereLandIs) {
    const struct {
        const char* place;
        int zoom;
        double centreLatitude, centreLongitude;
        MapLook look;
        std::vector<std::tuple<const char*, double, double, bool>> points;  // name, lat, lon, land
    } cases[] = {
        {"Paris", 5, 48.86, 2.35, kOffLook,
         {{"Paris", 48.86, 2.35, true}, {"Brittany", 48.2, -3.0, true}, {"English Channel", 50.0, -2.0, false},
          {"Bay of Biscay", 46.5, -3.0, false}}},
        {"Mali", 3, 15.0, -5.0, kOnLook,
         {{"Mali", 15.0, -5.0, true}, {"Atlantic off Senegal", 12.0, -22.0, false}}},
    };
    for (const auto& c : cases) {
        centreOn(c.zoom, c.centreLatitude, c.centreLongitude);
        const QImage image = draw();
        for (const auto& [name, latitude, longitude, land] : c.points) {
            SCOPED_TRACE(std::string(c.place) + ": " + name);
            const QPoint pixel = pixelOf(latitude, longitude);
            // pixelOf works the place out on its own. The ASSERT stops the test if a point falls
            // off screen, rather than reading outside the image.
            ASSERT_TRUE(image.rect().contains(pixel));
            const QRgb colour = image.pixel(pixel);
            EXPECT_LT(colourDistance(colour, land ? c.look.land : c.look.ocean), 12) << std::hex << colour;
        }
    }
}

TEST_F(Map, AZoomChangeNeverDrawsTilesOfTheOtherZoom) {
    // At zoom 5 the Arctic north of Alaska is tiles (1..3, 3..5), the numbers of the Great
    // Plains' tiles at zoom 3. Cached grey sea must not be drawn as Texas.
    centreOn(5, 80.0, -157.0);
    // The map goes from zoom 5 straight to zoom 3 at a place whose tile numbers match the cached
    // Arctic tiles.
    centreOn(3, 35.0, -101.5);
    for (auto it = widget->map->tileCache.cbegin(); it != widget->map->tileCache.cend(); ++it) {
        // Every zoom 5 entry must be gone from the cache after the zoom change.
        EXPECT_EQ(it.key().zoom, 3);
    }
    const QImage image = draw();
    EXPECT_LT(colourDistance(image.pixel(pixelOf(35.0, -101.5)), kOnLook.land), 12)
        << std::hex << image.pixel(pixelOf(35.0, -101.5));
}

TEST_F(Map, OtherZoomsAndTilesBeyondTheWorldAreBlank) {
    // Neither database holds zoom 4, so the whole viewport is lightGray.
    centreOn(4, 20.0, 20.0);
    const QImage grey = draw();
    EXPECT_EQ(grey.pixel(10, 10), QColor(Qt::lightGray).rgb());
    EXPECT_EQ(grey.pixel(300, 250), QColor(Qt::lightGray).rgb());

    // At zoom 3 the world's right edge lies about (180 - 179.99) / 360 * 2048 ≈ 0.06 px right of
    // the centre. So x = 320 is past the edge, and x = 20 lies on column 7.
    centreOn(3, 0.0, 179.99);  // the right half of the viewport is past the date line
    const QImage edge = draw();
    EXPECT_EQ(edge.pixel(320, 147), QColor(Qt::lightGray).rgb());
    EXPECT_NE(edge.pixel(20, 147), QColor(Qt::lightGray).rgb());
}

TEST_F(Map, AnEmptySizeChangesNothing) {
    centreOn(3, 10.0, 10.0);
    const QRect range = widget->map->tileRange;
    const int cached = widget->map->tileCache.size();
    updates.clear();
    // Width 0 makes the viewport empty, so setMapCenter must change neither the range nor the
    // cache, and must emit nothing.
    widget->map->width = 0;
    widget->setMapCenter(50.0, 50.0);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(widget->map->tileRange, range);
    EXPECT_EQ(widget->map->tileCache.size(), cached);
}

TEST_F(Map, EachDatabaseOpensWithItsFirstTile) {
    // The databases open lazily: zoom 3 opens only onTiles, and offTiles opens on the first zoom 5
    // centre.
    EXPECT_FALSE(widget->map->onTiles) << "a new map opens nothing";
    EXPECT_FALSE(widget->map->offTiles);
    centreOn(3, 48.86, 2.35);
    EXPECT_TRUE(widget->map->onTiles);
    EXPECT_FALSE(widget->map->offTiles);
    centreOn(5, 48.86, 2.35);
    EXPECT_TRUE(widget->map->offTiles);
}

TEST_F(Map, WithoutDatabasesEveryTileIsBlank) {
    qvTEST::TempFolder empty;
    useResourceFolder(empty.path().string());
    // It is made after the switch to the empty folder, so when it opens its databases, it looks
    // there.
    LightMaps bare;
    bare.resize(339, 295);
    bare.map->zoom = 5;
    bare.setMapCenter(48.86, 2.35);
    QImage image(339, 295, QImage::Format_RGB32);
    QPainter painter(&image);
    bare.map->render(&painter, image.rect());
    painter.end();
    EXPECT_EQ(image.pixel(169, 147), QColor(Qt::lightGray).rgb());
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::lightGray).rgb());
}

TEST_F(Map, TheWidgetPaintsTheMapAndFollowsItsSize) {
    centreOn(5, 48.86, 2.35);
    // grab goes through the widget's own paint path, not the direct render call that draw uses.
    const QImage grabbed = widget->grab().toImage();
    ASSERT_EQ(grabbed.size(), QSize(339, 295));
    EXPECT_LT(colourDistance(grabbed.pixel(169, 147), kOffLook.land), 12);

    LightMaps resized;
    // resize and show deliver the widget's size, and the map's width and height must follow it.
    resized.resize(600, 400);
    resized.show();
    EXPECT_EQ(resized.map->width, 600);
    EXPECT_EQ(resized.map->height, 400);
}

}  // namespace
