/*
 * Passes centre and size changes to the map model under the recursive lock and has it recompute;
 * the model's repaint requests come back through updateMap, and painting renders the model without
 * the lock.
 */
#include "qvUILightMaps.h"

#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "qvCORLog.h"
#include "qvUISlippyMap.h"

namespace qvUI {

LightMaps::LightMaps(QWidget* parent) : QWidget(parent), map(new SlippyMap(this)) {
    connect(map, &SlippyMap::updated, this, &LightMaps::updateMap);
}

LightMaps::~LightMaps() = default;

void LightMaps::setMapCenter(double latitude, double longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
        QV_LOG_WARN("ui", "Map centre ignored: latitude " << latitude << ", longitude " << longitude);
        return;
    }
    QMutexLocker lock(&mutex);
    // Clamped here too, because invalidate() returns before its own clamp while the widget has no
    // size, and the stored latitude must still stay inside the map.
    map->latitude = qBound(-SlippyMap::kMaxLatitude, latitude, SlippyMap::kMaxLatitude);
    map->longitude = longitude;
    map->invalidate();
}

void LightMaps::updateMap(const QRect& r) { update(r); }

void LightMaps::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    map->render(&painter, event->rect());
    painter.end();
}

void LightMaps::resizeEvent(QResizeEvent*) {
    QMutexLocker lock(&mutex);
    map->width = width();
    map->height = height();
    map->invalidate();
}

}  // namespace qvUI
