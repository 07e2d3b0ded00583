#pragma once
// qvUI::QTileStream: reads single map tiles from MBTiles databases through Qt's SQL module.
//
// Tile file (MBTiles, read only): a SQLite database with a table or view
//     tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)
// where tile_data is one 256 x 256 PNG and rows are numbered from the bottom of the map (TMS).
// The metadata table is not read.
//
// Each entry given to the constructor names a Qt SQL connection and picks the file in the
// program's resource folder: "quenvar_on.mbtiles" opens that file, any other entry opens
// "quenvar_off.mbtiles". The connection names are fixed and stay registered with Qt, so there
// is one map per process: a second stream with the same entry replaces the first one's
// registration (the first keeps working through its own handles).
//
// Files are opened read-only: a missing file is an open failure, never a new empty database
// in the program folder. A file that is not a tile database (damaged, no "tiles") is refused
// at open too. Either way the failure is logged and the stream simply has no tiles.
//
// Owner: the slippy map, which keeps its streams for its whole life. GUI thread only.
#include <QImage>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include <vector>

namespace qvUI {

class QTileStream : public QObject {
    Q_OBJECT
public:
    explicit QTileStream(const QStringList& names);
    ~QTileStream() override;

    // The tile, or a null image when no database holds it or its data does not decode. The
    // row is in the files' bottom-up numbering. With several databases the last one wins.
    QImage loadTile(int zoom, int column, int row);

    // The connections that opened, in the order of the names.
    std::vector<QSqlDatabase> databases;
};

}  // namespace qvUI
