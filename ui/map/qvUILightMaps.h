#pragma once
// qvUI::LightMaps: the world-map widget of the main window. It owns the map model, paints it,
// and serialises changes of centre and size under a recursive lock (the lock covers the field
// changes, the recomputation, its tile loads and its repaint requests). Painting and the
// client's write of map->zoom take no lock. The map neither pans nor zooms by itself.
//
// Owner: its Qt parent (the plan page that shows it). GUI thread only.
#include <QRecursiveMutex>
#include <QWidget>

namespace qvUI {

class SlippyMap;

class LightMaps : public QWidget {
    Q_OBJECT
public:
    explicit LightMaps(QWidget* parent = nullptr);
    ~LightMaps() override;

    // Centres the map on a place. The caller sets map->zoom first. A latitude beyond the Web
    // Mercator limit is clamped to it; a value that is not finite is logged and ignored.
    void setMapCenter(double latitude, double longitude);

    SlippyMap* map;  // child object, destroyed with the widget

public slots:
    void updateMap(const QRect& r);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRecursiveMutex mutex;
};

}  // namespace qvUI
