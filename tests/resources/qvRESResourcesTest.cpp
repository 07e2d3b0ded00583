// The client's resources as the program sees them: the pictures under the paths the forms and
// widgets name, the flags, the translations, and the two map tile databases with land and sea
// where they are on Earth.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTranslator>

#include <cmath>
#include <cstdlib>

#include "qvTESTEnvironment.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTTempFolder.h"

namespace {

// SetUpTestSuite makes one QGuiApplication for the whole process, only when none exists yet, and
// never destroys it, so every fixture deriving from this one shares it.
class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            // Static because the application goes on using argc and argv for as long as it lives.
            static int argc = 1;
            static char name[] = "qvRESResourcesTest";
            static char* argv[] = {name, nullptr};
            // The offscreen platform lets images, translators and layout direction work without a
            // display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // Qt's runtime folder is the test's own (else Qt makes one in the temporary folder).
            auto* runtime = new qvTEST::TempFolder;
            // Removed at program end, not at suite teardown, because the application that may use
            // the folder lives until then.
            qvTEST::atProgramEnd([runtime] { delete runtime; });
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->path().string()));
            new QGuiApplication(argc, argv);  // lives for the whole run, as in the program
        }
    }

    // The folder where the files that ship beside the program are looked for.
    static QString buildTree() { return QString::fromStdString(qvTEST::binaryDir()); }
};

struct Picture {
    const char* path;
    // A width of 0 skips the size check, so the height is then not used.
    int width;   // 0: any size
    int height;
};

// Paths as the forms and widgets write them; sizes where the windows depend on them.
const Picture kPictures[] = {
    {":/blue-bar", 346, 60}, {":/toparrow", 346, 20}, {":/bottomarrow", 346, 20}, {":/arrow", 12, 7},
    {":/settings.png", 0, 0}, {":/SettingsAlert.png", 0, 0}, {":/optimized", 52, 39},
    {":/welcome-image1.png", 0, 0}, {":/welcome-image2.png", 0, 0}, {":/welcome-image3.png", 0, 0},
    {":/email-blue.png", 300, 48}, {":/email-red.png", 300, 48}, {":/blue-lock.png", 300, 48},
    {":/red-lock.png", 300, 48}, {":/alert.png", 0, 0}, {":/offline-tavlo.png", 0, 0},
    {":/common/offline_tavlo@2x.png", 0, 0}, {":/background-tavlo.png", 0, 0},
    {":/torrentstate-bg.png", 338, 293}, {":/wifi_protection_blue.png", 0, 0}, {":/spinner.png", 0, 0},
    {":/switch-on.png", 80, 40}, {":/switch-off.png", 80, 40},
    {":/red_topleft", 131, 51}, {":/red_topright", 131, 51}, {":/red_bottomleft", 131, 51},
    {":/red_bottomright", 131, 51}, {":/green_topleft", 131, 51}, {":/green_topright", 131, 51},
    {":/green_bottomleft", 131, 51}, {":/green_bottomright", 131, 51}, {":/grey_topleft", 131, 51},
    {":/grey_topright", 131, 51}, {":/grey_bottomleft", 131, 51}, {":/grey_bottomright", 131, 51},
    {":/red_pin", 51, 71}, {":/blue_pin", 51, 71}, {":/grey_pin", 51, 71},
    {":/blueNotification", 338, 58}, {":/redNotification", 338, 58}, {":/alertSmall.png", 0, 0},
    {":/tavloSmall.png", 0, 0}, {":/lock-icon.png", 35, 60}, {":/upgrade-rocket.png", 0, 0},
    {":/upgrade-eye.png", 0, 0}, {":/upgrade-barcode.png", 0, 0},
    {":/common/rewards_backarrow.png", 0, 0}, {":/common/rewards_backarrow_pressed.png", 0, 0},
    {":/common/reward_v3_refer.png", 0, 0}, {":/common/reward_v3_usefivedays.png", 0, 0},
    {":/common/reward_v3_confirmemail.png", 0, 0}, {":/common/reward_v3_switchregions.png", 0, 0},
    {":/common/reward_v3_twitterfollow.png", 0, 0}, {":/common/reward_v3_adddevice.png", 0, 0},
    {":/common/reward_v3_random2.png", 0, 0},
    {":/generic_reward1_blue", 28, 28}, {":/generic_reward1_grey", 28, 28},
    {":/generic_reward2_blue", 28, 28}, {":/generic_reward2_grey", 28, 28},
    {":/referring_subscriber_blue", 28, 28}, {":/add_device_grey", 28, 28},
    {":/facebook_like_blue", 28, 28}, {":/love_quenvar_grey", 28, 28},
    {":/notification-blue.png", 350, 80}, {":/notification-red.png", 350, 80},
    {":/action-growl-background.png", 307, 222}, {":/common/ArrowUp.png", 21, 10},
    {":/honk.png", 0, 0}, {":/redalert.png", 0, 0}, {":/x2.png", 18, 18}, {":/exclamation.png", 39, 41},
    {":/quenvar_tessaly_logo.png", 0, 0}, {":/desktop-background-login.png", 318, 415},
    {":/desktop-about-bckg.png", 435, 251}, {":/desktop-connected-bckg.png", 350, 200},
    {":/desktop-connecting-bckg.png", 350, 200}, {":/desktop-disconnected-bckg.png", 350, 200},
    {":/desktop-close-btn.png", 21, 21}, {":/desktop-connectionscreens-btn.png", 192, 33},
    {":/desktop-connectionscreens-btn-pressed.png", 192, 33},
    {":/quenvar.ico", 0, 0}, {":/qv-desktop-connected.ico", 0, 0}, {":/qv-desktop-connected-warning.ico", 0, 0},
    {":/qv-desktop-connecting.ico", 0, 0}, {":/qv-desktop-connecting-warning.ico", 0, 0},
    {":/qv-desktop-disconnected.ico", 0, 0}, {":/qv-desktop-disconnected-warning.ico", 0, 0},
};

TEST_F(Resources, EveryNamedPictureDecodesAtItsSize) {
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.path);
        // A ":/" path is read from the compiled resources; the image is null when the path is
        // missing or does not decode.
        const QImage image(QString::fromLatin1(picture.path));
        ASSERT_FALSE(image.isNull());
        if (picture.width > 0) {
            EXPECT_EQ(image.size(), QSize(picture.width, picture.height));
        }
        // Each picture must either carry alpha or be in the 32-bit RGB format.
        EXPECT_TRUE(image.hasAlphaChannel() || image.format() == QImage::Format_RGB32);
    }
}

TEST_F(Resources, TheTwoAnimationsHaveFrames) {
    for (const char* path : {":/loading_spinner.gif", ":/loadingbar.gif"}) {
        SCOPED_TRACE(path);
        // The format is given explicitly, and isValid is false when the file is missing or is not
        // a GIF.
        QMovie movie(QString::fromLatin1(path), "GIF");
        ASSERT_TRUE(movie.isValid());
        EXPECT_GT(movie.frameCount(), 10);
    }
}

TEST_F(Resources, PathsTheWidgetsRelyOnMissingStayMissing) {
    // The growl close button's sheet names ":/test.png" so that it draws nothing, and a cleared
    // notification strip shows the icon ":/nothing": both must stay without a picture.
    EXPECT_FALSE(QFile::exists(":/test.png"));
    // QFile::exists sees the same resource tree as QImage, so these paths have no file at all.
    EXPECT_FALSE(QFile::exists(":/nothing"));
    // "ZZ" (the optimised region) has no flag: the region button falls back to ":/optimized".
    EXPECT_FALSE(QFile::exists(":/zz"));
}

// Each flag is 52 by 39, the same size as ":/optimized", the picture the region button uses when
// no flag exists.
TEST_F(Resources, FlagsForRegionCodes) {
    for (const char* code : {"us", "gb", "de", "fr", "nl", "se", "ch", "jp", "sg", "hk", "au", "ca", "br",
                             "in", "za", "mx", "es", "it", "ie", "kr", "tw", "ae", "il", "tr", "ru", "ua"}) {
        SCOPED_TRACE(code);
        const QImage flag(QStringLiteral(":/") + QLatin1String(code));
        ASSERT_FALSE(flag.isNull());
        EXPECT_EQ(flag.size(), QSize(52, 39));
        // (26, 19) is about the middle of the flag; (0, 0) is the corner, which must be mostly
        // transparent.
        EXPECT_EQ(qAlpha(flag.pixel(26, 19)), 255);  // opaque inside, rounded corners outside
        EXPECT_LT(qAlpha(flag.pixel(0, 0)), 128);
    }
}

// Each case loads ":/<language>.qm" and asks for the text under the form's context,
// "qvUIMainMenu".
TEST_F(Resources, TranslationsLoadUnderTheFormContext) {
    const struct {
        const char* language;
        const char* signIn;  // "SIGN IN" in that language
    } cases[] = {
        {"arabic", "تسجيل الدخول"}, {"french", "SE CONNECTER"}, {"german", "ANMELDEN"},
        {"indonesian", "MASUK"}, {"japanese", "サインイン"}, {"polish", "ZALOGUJ SIĘ"},
        {"portuguese", "ENTRAR"}, {"russian", "ВОЙТИ"}, {"spanish", "INICIAR SESIÓN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/") + QLatin1String(c.language) + ".qm"));
        EXPECT_EQ(translator.translate("qvUIMainMenu", "SIGN IN"), QString::fromUtf8(c.signIn));
        // An unknown source text, or a known one under another context, comes back empty, which is
        // how a translator says it has no translation.
        EXPECT_TRUE(translator.translate("qvUIMainMenu", "No such text").isEmpty());
        EXPECT_TRUE(translator.translate("OtherContext", "SIGN IN").isEmpty());
    }
    QTranslator english;
    // No English file exists, so loading it fails and English text stays as written in the source.
    EXPECT_FALSE(english.load(":/english.qm"));  // no resource: the program runs untranslated
}

// The application derives its layout direction from the installed translators, so installing the
// Arabic one flips it and removing it flips it back.
TEST_F(Resources, ArabicTurnsTheLayoutRightToLeft) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/arabic.qm"));
    EXPECT_TRUE(translator.translate("qvUIMainMenu", "Welcome to Quenvar!").isRightToLeft());
    // Checked first, so the flip below can only come from installing the translator.
    ASSERT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // Removing it restores left to right for the tests that follow.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(Resources, FilesBesideTheProgramAreInTheResourceFolder) {
    // Each name must exist in the build folder.
    for (const char* name : {"quenvar_on.mbtiles", "quenvar_off.mbtiles", "thirdparty.html", "affiliate.id"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFile::exists(buildTree() + "/" + QLatin1String(name)));
    }
    // The resource copies of the tile databases are the same files.
    for (const char* name : {"quenvar_on.mbtiles", "quenvar_off.mbtiles"}) {
        SCOPED_TRACE(name);
        // Equal sizes of the resource copy and the file in the build folder are taken as the sign
        // that both are the same file.
        EXPECT_EQ(QFile(QStringLiteral(":/") + QLatin1String(name)).size(),
                  QFile(buildTree() + "/" + QLatin1String(name)).size());
    }
}

// --- The tile databases -------------------------------------------------------------------

struct Look {
    // Names one tile database; zoom is the only level it holds, and land and ocean are the two
    // fills its tiles are drawn in.
    const char* file;
    int zoom;
    QRgb land;   // the fills of map/render-world.sh
    QRgb ocean;
};
// The fills are far apart: land and ocean differ by 64 + 30 + 12 = 106 here and by 28 * 3 = 84 in
// kOff, well above the 12 that isLand allows.
const Look kOn = {"quenvar_on.mbtiles", 3, qRgb(158, 208, 236), qRgb(222, 238, 248)};
const Look kOff = {"quenvar_off.mbtiles", 5, qRgb(206, 206, 206), qRgb(234, 234, 234)};

// Derives from Resources so that the application exists before any database is opened.
class TileDatabase : public Resources {
protected:
    QSqlDatabase open(const Look& look) {
        // The connection is named after the file and reused, so a second test does not add a
        // connection under a name already in use.
        if (QSqlDatabase::contains(look.file)) {
            return QSqlDatabase::database(look.file);
        }
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", look.file);
        db.setDatabaseName(buildTree() + "/" + look.file);
        // Opened read-only so that no test can change the shipped databases.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        return db;
    }

    // The sum of the three channel differences, with alpha ignored.
    static int distance(QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }

    // True for land, false for sea, at a latitude and longitude (spherical Mercator).
    bool isLand(QSqlDatabase& db, const Look& look, double latitude, double longitude) {
        // Projects to a pixel of the whole world map, n * 256 pixels square; for Paris at zoom 3,
        // n = 8, x = 182.35 / 360 * 2048 = 1037.4 and y = 704.4, giving column 4, row 2 from the
        // top, and pixel (13, 192) inside the tile.
        const double n = std::ldexp(1.0, look.zoom);
        const double phi = latitude * M_PI / 180.0;
        const double x = (longitude + 180.0) / 360.0 * n * 256.0;
        const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0 * n * 256.0;
        const int column = static_cast<int>(x) / 256;
        const int rowFromTop = static_cast<int>(y) / 256;
        QSqlQuery query(db);
        query.prepare("SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? AND tile_row = ?");
        query.addBindValue(look.zoom);
        query.addBindValue(column);
        // MBTiles counts rows from the bottom, so row 2 from the top at zoom 3 is stored as 8 - 1
        // - 2 = 5.
        query.addBindValue(static_cast<int>(n) - 1 - rowFromTop);
        // The tile for every point must exist; query.value below reads its image bytes.
        EXPECT_TRUE(query.exec() && query.next());
        const QImage tile = QImage::fromData(query.value(0).toByteArray());
        EXPECT_EQ(tile.size(), QSize(256, 256));
        const QRgb pixel = tile.pixel(static_cast<int>(x) % 256, static_cast<int>(y) % 256);
        // The pixel must lie within 12 of one of the two fills, so a point on a coastline or
        // border, or an unexpected colour, fails instead of being counted as land or sea.
        EXPECT_LT(std::min(distance(pixel, look.land), distance(pixel, look.ocean)), 12)
            << "neither land nor sea: " << std::hex << pixel;
        return distance(pixel, look.land) < distance(pixel, look.ocean);
    }
};

// Expects exactly one zoom level, holding a full square of tiles: at zoom 3 that is 8 per side, 64
// tiles, and at zoom 5 it is 32 per side, 1024 tiles, with columns and rows from 0 to side - 1.
TEST_F(TileDatabase, HoldsOneZoomLevelOfTheWholeWorld) {
    for (const Look& look : {kOn, kOff}) {
        SCOPED_TRACE(look.file);
        QSqlDatabase db = open(look);
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("SELECT zoom_level, COUNT(*), MIN(tile_column), MAX(tile_column), "
                               "MIN(tile_row), MAX(tile_row) FROM tiles GROUP BY zoom_level"));
        ASSERT_TRUE(query.next());
        const int side = 1 << look.zoom;
        EXPECT_EQ(query.value(0).toInt(), look.zoom);
        EXPECT_EQ(query.value(1).toInt(), side * side);
        EXPECT_EQ(query.value(2).toInt(), 0);
        EXPECT_EQ(query.value(3).toInt(), side - 1);
        EXPECT_EQ(query.value(4).toInt(), 0);
        EXPECT_EQ(query.value(5).toInt(), side - 1);
        // A second group would mean a second zoom level in the file.
        EXPECT_FALSE(query.next());
    }
}

// Every latitude lies within the roughly ±85.05° where the Mercator square ends, 84 and -80
// included, so each point falls inside a stored tile.
TEST_F(TileDatabase, LandAndSeaWhereTheyAre) {
    const struct {
        const char* place;
        double latitude;
        double longitude;
        bool land;
    } cases[] = {
        {"Paris", 48.86, 2.35, true},           {"Algerian Sahara", 27.0, 5.0, true},
        {"Amazonas", -10.0, -55.0, true},       {"central Australia", -25.0, 135.0, true},
        {"Siberia", 62.0, 100.0, true},         {"Kansas", 38.5, -98.0, true},
        {"Antarctica", -80.0, 60.0, true},      {"north Atlantic", 35.0, -40.0, false},
        {"Pacific at the date line", 0.0, 179.5, false}, {"Indian Ocean", -20.0, 75.0, false},
        {"Mediterranean", 35.0, 18.0, false},   {"Arctic Ocean", 84.0, -150.0, false},
    };
    for (const Look& look : {kOn, kOff}) {
        QSqlDatabase db = open(look);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(look.file) + ": " + c.place);
            EXPECT_EQ(isLand(db, look, c.latitude, c.longitude), c.land);
        }
    }
}

}  // namespace
