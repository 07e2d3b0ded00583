/*
 * Opens one read-only SQLite connection per given name and keeps only those whose file opens and
 * accepts the tile query. A tile lookup then runs that query against every kept connection in
 * turn.
 */
#include "qvUIQTileStream.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"

namespace qvUI {
namespace {

constexpr char kOnFile[] = "quenvar_on.mbtiles";
constexpr char kOffFile[] = "quenvar_off.mbtiles";
constexpr char kTileQuery[] =
    "SELECT tile_data FROM tiles WHERE zoom_level = :zoom AND tile_column = :column AND tile_row = :row";

// Without an AppInfo instance the file name is joined to an empty path.
qvAI::Path resourceFolder() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    return info != nullptr ? info->path(qvAI::kApplicationResourcePath) : qvAI::Path();
}

}  // namespace

QTileStream::QTileStream(const QStringList& names) {
    for (const QString& name : names) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        const qvAI::Path file = resourceFolder() / (name == QLatin1String(kOnFile) ? kOnFile : kOffFile);
        const QString path = QString::fromUtf8(file.string().c_str());
        qDebug() << path;
        db.setDatabaseName(path);
        // Read-only: SQLite would otherwise create an empty database where the file is missing.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        bool opened = db.open();
        QString error = db.lastError().text();
        if (opened) {
            // SQLite reads the file lazily; preparing the tile query now refuses a damaged file
            // or one without tiles here, with its error, rather than failing at every tile.
            QSqlQuery probe(db);
            opened = probe.prepare(kTileQuery);
            error = probe.lastError().text();
        }
        if (!opened) {
            // A refused connection stays registered under its name but is not kept in databases,
            // so loadTile never queries it.
            db.close();
            qDebug() << error;
            QV_LOG_DEBUG(kLog, "Error opening database ... \"" << file.string() << "\": " << error.toStdString());
            continue;
        }
        databases.push_back(db);
        qDebug() << "Using" << name;
        QV_LOG_DEBUG(kLog, "Database started successfully.");
    }
}

QTileStream::~QTileStream() {
    for (QSqlDatabase& db : databases) {
        db.close();
    }
}

QImage QTileStream::loadTile(int zoom, int column, int row) {
    QByteArray data;
    // Each connection is queried in order, and every row found overwrites data. A tile held by
    // several databases or rows therefore comes from the last one, and a failed exec keeps the
    // earlier result.
    for (const QSqlDatabase& db : databases) {
        QSqlQuery query(db);
        query.prepare(kTileQuery);
        query.bindValue(":zoom", zoom);
        query.bindValue(":column", column);
        query.bindValue(":row", row);
        if (query.exec()) {
            while (query.next()) {
                data = query.value(0).toByteArray();
            }
        }
    }
    // No row in any database leaves data empty, which decodes to a null image; the slippy map then
    // caches that tile as blank.
    return QImage::fromData(data);
}

}  // namespace qvUI
