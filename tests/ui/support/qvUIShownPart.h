#pragma once
// What of a widget its window shows, for tests that a page's text or buttons are in view: the
// widget's rectangle cut by each of its ancestors' (a scroll area's viewport, a page, the window
// itself), in the window's coordinates; and a rectangle as text, so a failure reads well.
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>

namespace qvUITest {

// The widget's whole rectangle in its window's coordinates.
inline QRect wholePart(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

inline QRect shownPart(const QWidget* widget) {
    QRect shown = wholePart(widget);
    for (const QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
        shown &= wholePart(above);
        if (above->isWindow()) break;
    }
    return shown;
}

// "x,y wxh".
inline std::string rectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

}  // namespace qvUITest
