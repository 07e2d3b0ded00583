#pragma once
// qvUI::SlippyMap: the world map's model, without a window. It knows the viewport size, the
// zoom and the centre, which 256 x 256 Web Mercator tiles cover the viewport, keeps the decoded
// tiles, and paints them into a painter. Tiles come from the two local tile databases: zoom 3
// from "quenvar_on.mbtiles" (connected), zoom 5 from "quenvar_off.mbtiles" (not connected);
// any other zoom has no tiles and is drawn light grey. The map does not wrap around the date
// line: tiles beyond the world's edges are blank.
//
// Tile numbers: at zoom z the world is 2^z x 2^z tiles, column 0 at longitude -180, row 0 at
// the top. The databases count rows from the bottom, so row y is asked for as 2^z - 1 - y.
//
// The cache is keyed by (zoom, column, row): the client flips between zoom 3 and 5 on every
// connect and disconnect, and a tile of the other zoom must never be drawn as current. Tiles
// stay cached while they are within 2 tiles of the range at the current zoom.
//
// Latitudes are clamped to the Web Mercator limit (+-85.0511, where the map ends; at +-90 the
// projection has no value) and a centre that is not finite leaves the map as it was.
//
// Owner: the map widget (parent). GUI thread only; the widget serialises centre and size
// changes under its lock.
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <memory>

class QPainter;

namespace qvUI {

class QTileStream;

// A tile position at a zoom level.
struct TileKey {
    int zoom;
    int x;
    int y;
    bool operator==(const TileKey& other) const { return zoom == other.zoom && x == other.x && y == other.y; }
};
inline uint qHash(const TileKey& key, uint seed = 0) {
    return ::qHash((key.x * 17) ^ key.y ^ (key.zoom << 24), seed);
}

class SlippyMap : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxLatitude = 85.0511287798;  // the top edge of a Web Mercator map
    static constexpr int kTileSize = 256;
    static constexpr int kMaxLoadsPerCall = 100;

    explicit SlippyMap(QObject* parent = nullptr);
    ~SlippyMap() override;

    // Recomputes the tile range from centre, zoom and size, loads what is missing and asks
    // for a repaint of the whole viewport. A size of 0 changes nothing.
    void invalidate();
    // Paints every tile whose box meets rect (viewport pixels); uncached tiles are blank.
    void render(QPainter* painter, const QRect& rect);

    // The viewport in pixels, the zoom level and the centre in degrees. The client writes
    // zoom directly before it sets a new centre.
    int width = 339;
    int height = 295;
    int zoom = 3;
    double latitude;
    double longitude;

    QRect tileRange;     // tiles covering the viewport (column, row, columns, rows)
    QPoint tileOffset;   // viewport position of tileRange's top-left tile, each in -255..0
    QHash<TileKey, QPixmap> tileCache;
    QPixmap blankTile;   // light grey, for tiles not cached and tiles without an image

    // Each database is opened with its first tile, not with the map: the main window makes its
    // map at start, long before it shows it.
    std::unique_ptr<QTileStream> onTiles;
    std::unique_ptr<QTileStream> offTiles;

signals:
    // The viewport rectangle (pixels) that needs repainting.
    void updated(const QRect& rect);

public slots:
    // Loads missing tiles of the range (one column and one row beyond it too), at most 100.
    void download();

private:
    QRect tileBox(const QPoint& tile) const;
    QImage loadTile(const QPoint& tile);
    void dropStaleTiles();
};

}  // namespace qvUI
