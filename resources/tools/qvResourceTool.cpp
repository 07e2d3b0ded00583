// qvResourceTool: makes the client's resource files at build time, from the SVG sources in
// resources/images, Debian's ISO flag images and the world pictures of render-world.sh.
//
//   qvResourceTool images <manifest> <svg folder> <out folder>
//   qvResourceTool flags <flag folder> <out folder>
//   qvResourceTool tiles <world.png> <zoom> <out.mbtiles>
//   qvResourceTool qrc <root folder> <out.qrc>
//
// images: one manifest line per picture, "<resource path> <svg> <width> <height> [name=value]...".
//   Each {{name}} in the SVG text is replaced by its value before rendering; a value written
//   @file.svg is the content of that file inside its <svg> element (a shared glyph). The SVG
//   keeps its aspect ratio, centred in the picture. A path ending in ".ico" is written as a
//   Windows icon, any other as PNG (whatever its name: ":/blue-bar" has no extension).
// flags: every two-letter "<code>.png" (4:3) becomes "<code>", a 52 x 39 flag with rounded
//   corners and a hairline edge, the size of the region button's icon. User-assigned codes
//   (such as the package's "zz", an unknown flag) are left out.
// tiles: cuts a square world picture of 256 x 2^zoom pixels into tiles and writes them to a
//   new MBTiles database (tables "metadata" and "tiles", rows numbered from the bottom as TMS
//   does). Tiles are stored as palette PNGs of at most 256 colours to keep the files small.
// qrc: lists every file below the root folder in a Qt resource collection, under its path
//   relative to the root, so the folder's layout is the resource layout.
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSvgRenderer>
#include <QTextStream>
#include <QBuffer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "qvResourceTool: %s\n", qPrintable(message));
    return 1;
}

bool readFile(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    out = file.readAll();
    return true;
}

bool writeImage(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray format = path.endsWith(QLatin1String(".ico")) ? "ico" : "png";
    QImageWriter writer(path, format);
    return writer.write(image);
}

// The markup inside a glyph file's root element, for inlining into a template.
QByteArray svgBody(const QByteArray& svg) {
    const int open = svg.indexOf("<svg");
    const int start = open < 0 ? -1 : svg.indexOf('>', open);
    const int end = svg.lastIndexOf("</svg>");
    return start < 0 || end < start ? QByteArray() : svg.mid(start + 1, end - start - 1);
}

QImage renderSvg(const QByteArray& svg, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return QImage();
    }
    const QSizeF box = renderer.viewBoxF().size().scaled(width, height, Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF((width - box.width()) / 2, (height - box.height()) / 2,
                                     box.width(), box.height()));
    return image;
}

int makeImages(const QString& manifest, const QString& svgFolder, const QString& outFolder) {
    QFile list(manifest);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return fail("cannot read \"" + manifest + "\"");
    }
    const QDir sources(svgFolder);
    int lineNumber = 0;
    while (!list.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QStringList fields = line.split(QRegularExpression("\\s+"));
        bool wide = false;
        bool high = false;
        const int width = fields.value(2).toInt(&wide);
        const int height = fields.value(3).toInt(&high);
        if (fields.size() < 4 || !wide || !high || width <= 0 || height <= 0) {
            return fail(QString("%1:%2: expected <path> <svg> <width> <height>").arg(manifest).arg(lineNumber));
        }
        QByteArray svg;
        if (!readFile(sources.filePath(fields[1]), svg)) {
            return fail("cannot read \"" + sources.filePath(fields[1]) + "\"");
        }
        for (int i = 4; i < fields.size(); ++i) {
            const int equals = fields[i].indexOf('=');
            if (equals <= 0) {
                return fail(QString("%1:%2: bad parameter \"%3\"").arg(manifest).arg(lineNumber).arg(fields[i]));
            }
            QByteArray value = fields[i].mid(equals + 1).toUtf8();
            if (value.startsWith('@')) {
                QByteArray glyph;
                if (!readFile(sources.filePath(QString::fromUtf8(value.mid(1))), glyph)) {
                    return fail("cannot read glyph \"" + QString::fromUtf8(value.mid(1)) + "\"");
                }
                value = svgBody(glyph);
            }
            svg.replace("{{" + fields[i].left(equals).toUtf8() + "}}", value);
        }
        if (svg.contains("{{")) {
            return fail(QString("%1:%2: a {{parameter}} of \"%3\" has no value").arg(manifest).arg(lineNumber).arg(fields[1]));
        }
        const QImage image = renderSvg(svg, width, height);
        if (image.isNull()) {
            return fail(QString("%1:%2: \"%3\" is not valid SVG").arg(manifest).arg(lineNumber).arg(fields[1]));
        }
        if (!writeImage(image, QDir(outFolder).filePath(fields[0]))) {
            return fail("cannot write \"" + fields[0] + "\"");
        }
    }
    return 0;
}

// ISO 3166-1 leaves AA, QM to QZ, XA to XZ and ZZ to its users.
bool isUserAssigned(const QString& code) {
    return code == "aa" || code == "zz" || code[0] == 'x' || (code[0] == 'q' && code[1] >= 'm');
}

int makeFlags(const QString& flagFolder, const QString& outFolder) {
    constexpr int kWidth = 52;
    constexpr int kHeight = 39;
    const QRegularExpression code("^([a-z]{2})\\.png$");
    const QStringList names = QDir(flagFolder).entryList({"*.png"}, QDir::Files, QDir::Name);
    int made = 0;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = code.match(name);
        if (!match.hasMatch() || isUserAssigned(match.captured(1))) {
            // Regional and organisation flags ("_scotland.png") are no region codes, and the
            // user-assigned codes are no countries: "zz" is the package's unknown flag, while the
            // client's "ZZ" region must fall back to ":/optimized".
            continue;
        }
        const QImage source(QDir(flagFolder).filePath(name));
        if (source.isNull()) {
            return fail("cannot read flag \"" + name + "\"");
        }
        QImage flag(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        flag.fill(Qt::transparent);
        QPainter painter(&flag);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 4, 4);
        painter.setClipPath(shape);
        painter.drawImage(QRect(0, 0, kWidth, kHeight),
                          source.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        painter.setClipping(false);
        painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        painter.end();
        if (!writeImage(flag, QDir(outFolder).filePath(match.captured(1)))) {
            return fail("cannot write flag \"" + match.captured(1) + "\"");
        }
        ++made;
    }
    return made > 0 ? 0 : fail("no flags in \"" + flagFolder + "\"");
}

// A palette image of at most 256 colours: the most frequent ones, every other colour mapped to
// its nearest. The map's flat fills and their anti-aliased edges fit in far fewer.
QImage toPalette(const QImage& tile) {
    const QImage rgb = tile.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            ++counts[line[x] | 0xff000000u];
        }
    }
    std::vector<std::pair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        byCount.emplace_back(-it.value(), it.key());
    }
    std::sort(byCount.begin(), byCount.end());
    QVector<QRgb> palette;
    for (std::size_t i = 0; i < byCount.size() && i < 256; ++i) {
        palette.append(byCount[i].second);
    }
    QHash<QRgb, uchar> index;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        int best = 0;
        int bestDistance = INT32_MAX;
        for (int i = 0; i < palette.size() && bestDistance > 0; ++i) {
            const int dr = qRed(it.key()) - qRed(palette[i]);
            const int dg = qGreen(it.key()) - qGreen(palette[i]);
            const int db = qBlue(it.key()) - qBlue(palette[i]);
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        index.insert(it.key(), static_cast<uchar>(best));
    }
    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            line[x] = index.value(in[x] | 0xff000000u);
        }
    }
    return out;
}

int makeTiles(const QString& worldPath, int zoom, const QString& outPath) {
    const int tiles = 1 << zoom;
    const QImage world(worldPath);
    if (world.isNull() || world.width() != tiles * 256 || world.height() != tiles * 256) {
        return fail(QString("\"%1\" is not a %2 x %2 world picture").arg(worldPath).arg(tiles * 256));
    }
    QFile::remove(outPath);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tiles");
        db.setDatabaseName(outPath);
        if (!db.open()) {
            return fail("cannot create \"" + outPath + "\": " + db.lastError().text());
        }
        QSqlQuery query(db);
        const char* schema[] = {
            "CREATE TABLE metadata (name TEXT, value TEXT)",
            "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)",
            "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)",
        };
        for (const char* statement : schema) {
            if (!query.exec(statement)) {
                return fail(query.lastError().text());
            }
        }
        db.transaction();
        const QString name = QFileInfo(outPath).completeBaseName();
        const QList<QPair<QString, QString>> metadata = {
            {"name", name},
            {"type", "baselayer"},
            {"version", "1"},
            {"description", "World map drawn from the GSHHG coastlines and borders"},
            {"attribution", "GSHHG, LGPL-3+"},
            {"format", "png"},
            {"bounds", "-180.0,-85.0511,180.0,85.0511"},
            {"minzoom", QString::number(zoom)},
            {"maxzoom", QString::number(zoom)},
        };
        query.prepare("INSERT INTO metadata (name, value) VALUES (?, ?)");
        for (const auto& entry : metadata) {
            query.addBindValue(entry.first);
            query.addBindValue(entry.second);
            if (!query.exec()) {
                return fail(query.lastError().text());
            }
        }
        query.prepare("INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, ?)");
        for (int y = 0; y < tiles; ++y) {
            for (int x = 0; x < tiles; ++x) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                toPalette(world.copy(x * 256, y * 256, 256, 256)).save(&buffer, "PNG");
                query.addBindValue(zoom);
                query.addBindValue(x);
                query.addBindValue(tiles - 1 - y);
                query.addBindValue(png);
                if (!query.exec()) {
                    return fail(query.lastError().text());
                }
            }
        }
        if (!db.commit()) {
            return fail(db.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("tiles");
    return 0;
}

int makeQrc(const QString& rootFolder, const QString& outPath) {
    const QDir root(rootFolder);
    QStringList files;
    QDirIterator it(rootFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(root.relativeFilePath(it.next()));
    }
    files.sort();
    QByteArray text = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& file : files) {
        text += "  <file alias=\"" + file.toUtf8() + "\">" + root.absoluteFilePath(file).toUtf8() + "</file>\n";
    }
    text += "</qresource>\n</RCC>\n";
    // Rewritten only when the list changes, so rcc runs again only when it must.
    QByteArray old;
    if (readFile(outPath, old) && old == text) {
        return 0;
    }
    QFile out(outPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        return fail("cannot write \"" + outPath + "\"");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == "images" && args.size() == 5) {
        return makeImages(args[2], args[3], args[4]);
    }
    if (command == "flags" && args.size() == 4) {
        return makeFlags(args[2], args[3]);
    }
    if (command == "tiles" && args.size() == 5) {
        bool ok = false;
        const int zoom = args[3].toInt(&ok);
        return ok && zoom >= 0 && zoom <= 6 ? makeTiles(args[2], zoom, args[4]) : fail("zoom must be 0 to 6");
    }
    if (command == "qrc" && args.size() == 4) {
        return makeQrc(args[2], args[3]);
    }
    return fail("usage: images <manifest> <svg folder> <out> | flags <folder> <out> | "
                "tiles <world.png> <zoom> <out.mbtiles> | qrc <root> <out.qrc>");
}
