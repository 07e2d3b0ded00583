// Tile look-up in the two map databases, and what a missing or damaged database does.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <boost/filesystem.hpp>

#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"
#include "qvUIMapTestSupport.h"
#include "qvUIQTileStream.h"

namespace {

using qvUI::QTileStream;
using namespace qvUITest;

// Each test gets the QApplication and an AppInfo whose resource folder is the build tree, where
// both tile databases lie. A test that needs another folder calls useResourceFolder again after
// SetUp and before it makes its stream.
class TileStream : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        useResourceFolder(buildTree());
    }

    // Tiles are 256 x 256, so (128, 128) is the middle pixel, well clear of any tile edge.
    static QRgb centre(const QImage& tile) { return tile.pixel(128, 128); }
};

TEST_F(TileStream, ReadsTheCornersOfTheWorld) {
    QTileStream on({"quenvar_on.mbtiles"});
    ASSERT_EQ(on.databases.size(), 1u);
    // At zoom 3 there are 8 rows, 0..7, and row 7 is the top of the world while row 0 is the
    // bottom. So column 0 row 7 is Arctic sea and column 0 row 0 is Antarctica.
    const QImage topLeft = on.loadTile(3, 0, 7);     // the Bering Sea side of the Arctic
    const QImage bottomLeft = on.loadTile(3, 0, 0);  // Antarctica
    ASSERT_EQ(topLeft.size(), QSize(256, 256));
    ASSERT_EQ(bottomLeft.size(), QSize(256, 256));
    // The limit of 12 allows small shading noise and still tells land from ocean. The on look's
    // land and ocean differ by 0x40 + 0x1e + 0x0c = 64 + 30 + 12 = 106.
    EXPECT_LT(colourDistance(centre(topLeft), kOnLook.ocean), 12);
    EXPECT_LT(colourDistance(centre(bottomLeft), kOnLook.land), 12);
}

// The on file holds zoom 3 only, where columns and rows run 0..7. Every case here lies outside
// that and must give a null image, not a blank tile.
TEST_F(TileStream, TilesItDoesNotHoldAreNull) {
    QTileStream on({"quenvar_on.mbtiles"});
    const struct {
        const char* what;
        int zoom, column, row;
    } cases[] = {
        {"another zoom level", 4, 0, 0}, {"column past the world", 3, 8, 0}, {"row past the world", 3, 0, 8},
        {"negative column", 3, -1, 3},  {"negative row", 3, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(on.loadTile(c.zoom, c.column, c.row).isNull());
    }
}

// The connection takes the given string as its name, but the file it opens is the off one, which
// holds zoom 5 and not zoom 3.
TEST_F(TileStream, AnyOtherNameOpensTheOffDatabaseUnderThatName) {
    QTileStream stream({"a map of my own"});
    ASSERT_EQ(stream.databases.size(), 1u);
    EXPECT_EQ(stream.databases[0].connectionName(), "a map of my own");
    EXPECT_EQ(stream.loadTile(5, 15, 21).size(), QSize(256, 256));  // zoom 5: the off file
    EXPECT_TRUE(stream.loadTile(3, 0, 0).isNull());
}

// The stream is made while the resource folder is empty, so its open fails.
TEST_F(TileStream, AMissingDatabaseGivesNullTilesALogLineAndNoNewFile) {
    qvTEST::TempFolder empty;
    useResourceFolder(empty.path().string());
    // The capture must exist before the stream is built, or it would miss the log line written at
    // construction.
    qvTEST::LogCapture log;
    QTileStream on({"quenvar_on.mbtiles"});
    EXPECT_TRUE(on.databases.empty());
    EXPECT_TRUE(on.loadTile(3, 0, 7).isNull());
    EXPECT_TRUE(log.contains("DEBUG", "ui", "Error opening database ..."));
    // The open must not leave a new empty database file behind in the folder it searched.
    EXPECT_FALSE(boost::filesystem::exists(empty.path() / "quenvar_on.mbtiles"));
}

TEST_F(TileStream, ADamagedDatabaseIsRefusedAtOpen) {
    const struct {
        const char* what;
        const char* content;
    } cases[] = {
        {"not a database", "these bytes are no SQLite file, whatever the name says"},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvTEST::TempFolder folder;
        // The file must be in place before the stream is made, because the stream opens its
        // database at construction.
        folder.write("quenvar_off.mbtiles", c.content);
        useResourceFolder(folder.path().string());
        // Each case has its own folder and capture, so a log line from the earlier case cannot
        // satisfy this one.
        qvTEST::LogCapture log;
        QTileStream off({"quenvar_off.mbtiles"});
        EXPECT_TRUE(off.databases.empty());
        EXPECT_TRUE(off.loadTile(5, 0, 0).isNull());
        EXPECT_TRUE(log.contains("DEBUG", "ui", "Error opening database ..."));
    }
}

// Builds a database with the column names the stream looks up, holding one row whose blob is no
// image. The look-up finds the row, but decoding it fails.
TEST_F(TileStream, UndecodableTileDataIsANullImage) {
    qvTEST::TempFolder folder;
    const QString file = QString::fromStdString((folder.path() / "quenvar_on.mbtiles").string());
    {
        // The connection has its own name, so it cannot clash with the one the stream opens later.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                               "tile_row INTEGER, tile_data BLOB)"));
        ASSERT_TRUE(query.exec("INSERT INTO tiles VALUES (3, 1, 1, x'0102030405')"));
        // db and query go out of scope before removeDatabase, so Qt does not find the connection
        // still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase("writer");
    useResourceFolder(folder.path().string());
    QTileStream on({"quenvar_on.mbtiles"});
    ASSERT_EQ(on.databases.size(), 1u);
    EXPECT_TRUE(on.loadTile(3, 1, 1).isNull());
}

}  // namespace
