/*
 * Keeps the main window's map, power button and status bubbles in step with the connection, then
 * finds and shows where the public address is. update picks a look by zoom and starts a geo lookup
 * on the pool, whose finished request is copied and posted to onLookup on the GUI thread. onLookup
 * fills the shared cache after a not-secure success and shows the place and address; after a
 * failure it falls back to the cache, or starts the retry timer. refresh repeats update at the
 * zoom the connection text implies, and a success sets the retry count back to zero.
 */
#include "qvUIMapLocation.h"

#include <QCoreApplication>
#include <QPixmap>

#include "qvACCGeoRequest.h"
#include "qvCORLog.h"
#include "qvUIFontFit.h"
#include "qvUILightMaps.h"
#include "qvUIMainMenu.h"
#include "qvUIServerText.h"
#include "qvUISlippyMap.h"
#include "ui_qvUIMainMenu.h"

namespace qvUI {

namespace {

// Texts of the map are the application's.
QString tr(const char* text) { return QCoreApplication::translate("qvUI::Application::Impl", text); }

// A place of up to kNarrowPlaceLength characters gets 12px, a longer one 11px: "Paris,
// Ile-de-France" has 20 characters, so it gets the wide style.
const char kNarrowPlaceStyle[] = "QLabel{color:#fff; font-size: 12px;}";
const char kWidePlaceStyle[] = "QLabel{color:#fff; font-size: 11px;}";
const int kNarrowPlaceLength = 14;
const char kFreePlanBottomRight[] = ":/red_bottomright";

}  // namespace

// One set of resources per map look; an empty offText or onText clears that label instead of
// translating it.
struct MapLocation::Look {
    const char* powerIcon;
    const char* offText;
    const char* onText;
    const char* pin;
    const char* bubbles[4];  // top left, top right, bottom left, bottom right
    const char* connection;
};

MapLocation::MapLocation(MainMenu& window, QTimer& retryTimer, Cache& cache, Hooks hooks)
    : window_(window), timer_(retryTimer), cache_(cache), hooks_(std::move(hooks)) {}

MapLocation::~MapLocation() { lookups_.close(); }

void MapLocation::apply(const Look& look) {
    Ui_qvUIMainMenu* ui = window_.ui;
    ui->menu_vpn_btn->setIcon(QIcon(look.powerIcon));
    // An empty text never reaches tr, so the label is left blank.
    ui->menu_vpn_status_off->setText(look.offText[0] != '\0' ? tr(look.offText) : QString());
    ui->menu_vpn_status_on->setText(look.onText[0] != '\0' ? tr(look.onText) : QString());
    ui->map_pin_image->setPixmap(QPixmap(look.pin));
    QLabel* bubbles[] = {ui->bubble_top_left_image, ui->bubble_top_right_image, ui->bubble_bottom_left_image,
                         ui->bubble_bottom_right_image};
    for (int i = 0; i < 4; ++i) bubbles[i]->setPixmap(QPixmap(look.bubbles[i]));
    ui->connection_text_value->setText(tr(look.connection));
    if (hooks_.repaintMenus) hooks_.repaintMenus();
}

void MapLocation::showNotSecureLook() {
    static const Look look = {":/switch-off.png", "OFF", "", ":/red_pin",
                              {":/red_topleft", ":/red_topright", ":/red_bottomleft", ":/red_bottomright"},
                              "Not secure"};
    apply(look);
}

// Not static like the other looks: the bottom-right bubble depends on the plan at the moment of
// the call.
void MapLocation::showSecureLook() {
    // A free plan has no ad-tracker blocking: its bubble stays red.
    const Look look = {":/switch-on.png", "", "ON", ":/blue_pin",
                       {":/green_topleft", ":/green_topright", ":/green_bottomleft",
                        window_.freePlan() ? kFreePlanBottomRight : ":/green_bottomright"},
                       "Secure"};
    apply(look);
}

void MapLocation::showNeutralLook() {
    static const Look look = {":/switch-off.png", "OFF", "", ":/grey_pin",
                              {":/grey_topleft", ":/grey_topright", ":/grey_bottomleft", ":/grey_bottomright"},
                              "Not secure"};
    apply(look);
}

// Until a zoom-5 lookup has succeeded, the cache holds empty texts and the default coordinates, so
// these blank labels and that centre are what shows.
void MapLocation::showCachedPlace() {
    showPlainText(window_.ui->ip_address_text_value, cache_.publicAddress);
    showPlainText(window_.ui->internet_text_value, cache_.place);
    window_.map->map->zoom = kNotSecureZoom;
    window_.map->setMapCenter(cache_.latitude, cache_.longitude);
}

void MapLocation::enableRegionChoice() {
    window_.ui->regions->setEnabled(true);
    window_.ui->region_arrow->setEnabled(true);
    if (hooks_.enableTrayRegionMenu) hooks_.enableTrayRegionMenu();
}

// A zoom other than these two keeps the current look but still starts a lookup.
void MapLocation::update(int zoom) {
    if (zoom == kSecureZoom) {
        showSecureLook();
    } else if (zoom == kNotSecureZoom) {
        showNotSecureLook();
        showCachedPlace();
    }
    startLookup(zoom);
}

void MapLocation::startLookup(int zoom) {
    // Without an apiToken hook the request gets a default-constructed token.
    auto request = std::make_shared<qvACC::GeoRequest>(hooks_.apiToken ? hooks_.apiToken() : qvACC::APIToken());
    // On the pool thread: only a copy of the request crosses to the GUI thread. The tasks run
    // this only while open (the destructor closes them first), and drop what is still queued
    // for the GUI thread then.
    lookups_.start(request, [this, zoom](qvACC::GeoRequest& finished) {
        qvACC::GeoRequest copy = finished;
        lookups_.post([this, copy, zoom]() mutable { onLookup(copy, zoom); });
    });
}

void MapLocation::onLookup(qvACC::GeoRequest& request, int zoom) {
    Ui_qvUIMainMenu* ui = window_.ui;
    const qvAPI::Request& base = request.request();
    const qvACC::GeoInfo& info = request.geo();
    // A non-success API status and a nonzero network code each count as failure.
    if (base.statusCode() != qvAPI::kStatusSuccess || request.networkCode() != 0) {
        QV_LOG_DEBUG(kLog, "MAP API RETURNED WITH ERROR CODE: " << request.networkCode() << " and API Status Code: "
                                                                << base.statusCode());
        // For these two error codes the invalidSession hook gets the first error's message; the
        // early return also skips the retry timer and the map reshow below.
        if (base.statusCode() == qvAPI::kStatusAPIError && !base.errors().empty() &&
            (base.errors().front().code == 20 || base.errors().front().code == 21)) {
            if (hooks_.invalidSession) hooks_.invalidSession(QString::fromStdString(base.errors().front().message));
            return;
        }
        // A not-secure failure shows the cache and starts no retry; only a secure failure reaches
        // the timer below.
        if (zoom == kNotSecureZoom) {
            QV_LOG_INFO(kLog, "Map api failed for zoom = 5 (offline) -- using cached values");
            showCachedPlace();
            return;
        }
        ui->internet_text_value->setText(tr("Loading..."));
        ui->ip_address_text_value->setText(tr("Loading..."));
        enableRegionChoice();
        // retries_ is not reset here, so refresh counts failures in a row.
        timer_.start(kRetryMs);
    } else {
        if (zoom == kNotSecureZoom) {
            cache_.publicAddress = QString::fromStdString(info.ip);
            cache_.place = QString::fromStdString(info.countryName);
            cache_.latitude = info.latitude;
            cache_.longitude = info.longitude;
            cache_.haveCoordinates = true;
        } else {
            if (hooks_.regionChoiceDone) hooks_.regionChoiceDone();
            enableRegionChoice();
        }
        // Each success gives the next run of failures the full kMaxRetries again.
        retries_ = 0;
        window_.map->map->zoom = zoom;
        window_.map->setMapCenter(info.latitude, info.longitude);
        // The place and the address are the server's texts: shown plain.
        if (info.cityName.empty()) {
            showPlainText(ui->internet_text_value, QString::fromStdString(info.countryName));
        } else {
            const QString place = QString::fromStdString(info.cityName + ", " + info.regionName);
            ui->internet_text_value->setStyleSheet(place.length() <= kNarrowPlaceLength ? kNarrowPlaceStyle
                                                                                        : kWidePlaceStyle);
            showPlainText(ui->internet_text_value, place);
            // A long place still has to fit its bubble.
            const float fit = labelFitFactor(ui->internet_text_value);
            if (fit < 1) scaleStyleSheetFont(ui->internet_text_value, fit);
        }
        showPlainText(ui->ip_address_text_value, QString::fromStdString(info.ip));
        showPlainText(ui->torrent_public_ip, QString::fromStdString(info.ip));
    }
    // Reached after any answer that did not end the session: the map is reshown only while the
    // plan's stack is on its map page, the window allows it, and the looked-up country code
    // differs from the optimized region's code, or from "ZZ" when that hook is absent.
    QWidget* mapPage = window_.freePlan() ? ui->free_map_page : ui->paid_map_page;
    QStackedWidget* plans = window_.freePlan() ? ui->free_stackedWidget : ui->paid_stackedWidget;
    const std::string optimized = hooks_.optimizedRegionCode ? hooks_.optimizedRegionCode() : std::string("ZZ");
    if (plans->currentWidget() == mapPage && window_.canShowMap() && info.countryCode != optimized) {
        window_.showMap(true);
    }
}

void MapLocation::refresh() {
    QV_LOG_INFO(kLog, "Map update failed, refreshing map location. Retry Count: " << retries_);
    timer_.stop();
    // With kMaxRetries at 5, the sixth firing after five failed retries returns with the timer
    // stopped, so no further lookup starts until update is called again.
    if (retries_ >= kMaxRetries) return;
    ++retries_;
    // apply set this label with tr(look.connection), so comparing against tr("Secure") holds in
    // any translation.
    update(window_.ui->connection_text_value->text() == tr("Secure") ? kSecureZoom : kNotSecureZoom);
}

}  // namespace qvUI
