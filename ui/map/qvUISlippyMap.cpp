#include "qvUISlippyMap.h"

#include <QPainter>
#include <QStringList>

#include <cmath>

#include "qvUIQTileStream.h"

namespace qvUI {
namespace {

constexpr double kPi = 3.141592653589793;
// Zoom levels beyond this have tile numbers past what an int holds; they draw nothing.
constexpr int kMaxZoom = 22;
// The default centre, shown until the first geo lookup answers: the middle of the contiguous
// United States.
constexpr double kDefaultLatitude = 39.83;
constexpr double kDefaultLongitude = -98.58;

}  // namespace

SlippyMap::SlippyMap(QObject* parent)
    : QObject(parent),
      latitude(kDefaultLatitude),
      longitude(kDefaultLongitude),
      blankTile(kTileSize, kTileSize) {
    blankTile.fill(Qt::lightGray);
}

SlippyMap::~SlippyMap() = default;

void SlippyMap::invalidate() {
    if (width <= 0 || height <= 0) {
        return;
    }
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || zoom < 0 || zoom > kMaxZoom) {
        return;  // no tile numbers for such a centre: keep the map as it is
    }
    latitude = qBound(-kMaxLatitude, latitude, kMaxLatitude);
    const double n = std::ldexp(1.0, zoom);
    const double tx = (longitude + 180.0) / 360.0 * n;
    const double phi = latitude * kPi / 180.0;
    const double ty = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) * 0.5 * n;
    // Where the left and top edges of the tile holding the centre fall in the viewport.
    const int xp = static_cast<int>((width / 2) - (tx - std::floor(tx)) * kTileSize);
    const int yp = static_cast<int>((height / 2) - (ty - std::floor(ty)) * kTileSize);
    // Tile columns left of, and rows above, the centre tile.
    const int xa = (xp + kTileSize - 1) / kTileSize;
    const int ya = (yp + kTileSize - 1) / kTileSize;
    tileOffset = QPoint(xp - xa * kTileSize, yp - ya * kTileSize);
    tileRange = QRect(static_cast<int>(tx) - xa, static_cast<int>(ty) - ya,
                      xa + (width - xp - 1) / kTileSize + 1, ya + (height - yp - 1) / kTileSize + 1);
    download();
    emit updated(QRect(0, 0, width, height));
}

QRect SlippyMap::tileBox(const QPoint& tile) const {
    return QRect((tile.x() - tileRange.left()) * kTileSize + tileOffset.x(),
                 (tile.y() - tileRange.top()) * kTileSize + tileOffset.y(), kTileSize, kTileSize);
}

QImage SlippyMap::loadTile(const QPoint& tile) {
    const int last = (1 << zoom) - 1;
    if (zoom == 3) {
        if (!onTiles) onTiles = std::make_unique<QTileStream>(QStringList{"quenvar_on.mbtiles"});
        return onTiles->loadTile(3, tile.x(), last - tile.y());
    }
    if (zoom == 5) {
        if (!offTiles) offTiles = std::make_unique<QTileStream>(QStringList{"quenvar_off.mbtiles"});
        return offTiles->loadTile(5, tile.x(), last - tile.y());
    }
    return QImage();
}

void SlippyMap::download() {
    for (int pass = 0; pass < kMaxLoadsPerCall; ++pass) {
        // The top-most missing tile of the right-most column that has one, scanning one column
        // and one row beyond the range so the tiles just outside the viewport are ready too.
        bool found = false;
        QPoint pick;
        for (int x = tileRange.width(); x >= 0 && !found; --x) {
            for (int y = 0; y <= tileRange.height(); ++y) {
                const QPoint tile = tileRange.topLeft() + QPoint(x, y);
                if (!tileCache.contains(TileKey{zoom, tile.x(), tile.y()})) {
                    pick = tile;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            dropStaleTiles();
            return;
        }
        const QImage image = loadTile(pick);
        // A tile without an image is cached blank, so it is not asked for again while it stays.
        tileCache.insert(TileKey{zoom, pick.x(), pick.y()}, image.isNull() ? blankTile : QPixmap::fromImage(image));
        emit updated(tileBox(pick));
    }
}

void SlippyMap::dropStaleTiles() {
    const QRect keep = tileRange.adjusted(-2, -2, 2, 2);
    for (auto it = tileCache.begin(); it != tileCache.end();) {
        if (it.key().zoom != zoom || !keep.contains(it.key().x, it.key().y)) {
            it = tileCache.erase(it);
        } else {
            ++it;
        }
    }
}

void SlippyMap::render(QPainter* painter, const QRect& rect) {
    for (int x = 0; x <= tileRange.width(); ++x) {
        for (int y = 0; y <= tileRange.height(); ++y) {
            const QPoint tile = tileRange.topLeft() + QPoint(x, y);
            const QRect box = tileBox(tile);
            if (rect.intersects(box)) {
                painter->drawPixmap(box.topLeft(), tileCache.value(TileKey{zoom, tile.x(), tile.y()}, blankTile));
            }
        }
    }
}

}  // namespace qvUI
