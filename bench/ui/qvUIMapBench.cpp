// Rendering the main window's map viewport (339 x 295) at both zoom levels the client uses.
//   Cold: the tile cache is empty, so every tile is read from its database and decoded.
//   Warm: the tiles are cached; a repaint only draws pixmaps.
#include <benchmark/benchmark.h>
#include <log4cxx/helpers/loglog.h>  // before Qt: it has a member named emit

#include <QImage>
#include <QPainter>

#include "qvUILightMaps.h"
#include "qvUIMapTestSupport.h"
#include "qvUISlippyMap.h"

namespace {

bool prepare() {
    log4cxx::helpers::LogLog::setQuietMode(true);  // the map's DEBUG lines need no appender here
    qvUITest::ensureApplication();
    qvUITest::useResourceFolder(qvUITest::buildTree());
    return true;
}

// One map per process (its tile connections have fixed names): both benchmarks share it.
struct Viewport {
    Viewport() { widget.setFixedSize(339, 295); }
    void centre(int zoom) {
        widget.map->zoom = zoom;
        widget.setMapCenter(48.86, 2.35);
    }
    void render() {
        QPainter painter(&image);
        widget.map->render(&painter, image.rect());
    }
    bool ready = prepare();
    qvUI::LightMaps widget;
    QImage image{339, 295, QImage::Format_RGB32};
};

Viewport& shared() {
    static Viewport viewport;
    return viewport;
}

void coldCache(benchmark::State& state) {
    Viewport& viewport = shared();
    const int zoom = static_cast<int>(state.range(0));
    for (auto _ : state) {
        viewport.widget.map->tileCache.clear();
        viewport.centre(zoom);
        viewport.render();
    }
}

void warmCache(benchmark::State& state) {
    Viewport& viewport = shared();
    viewport.centre(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        viewport.render();
    }
}

}  // namespace

BENCHMARK(coldCache)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(warmCache)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
