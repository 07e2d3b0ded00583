/*
 * Measures how far a label's or button's text overflows the widget, and shrinks the pixel font
 * size written in its style sheet by that factor. The factor is at most 1.0, so sizes never grow.
 */
#include "qvUIFontFit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace qvUI {

namespace {

float fitFactor(QWidget* widget, const QString& text) {
    widget->ensurePolished();  // a style sheet's font reaches the widget when it is polished
    const QSize need = QFontMetrics(widget->font()).size(0, text);
    // An empty measure (empty text) counts as fitting on that axis, with factor 1.
    const float w = need.width() > 0 ? float(widget->width()) / float(need.width()) : 1.0f;
    const float h = need.height() > 0 ? float(widget->height()) / float(need.height()) : 1.0f;
    return std::min({w, h, 1.0f});
}

}  // namespace

float labelFitFactor(QLabel* label) { return fitFactor(label, label->text()); }

float buttonFitFactor(QAbstractButton* button) { return fitFactor(button, button->text()); }

void scaleStyleSheetFont(QWidget* widget, float factor) {
    widget->ensurePolished();
    const int size = widget->font().pixelSize();
    if (size == -1) return;
    // With size 20 and factor 0.93, 18.6 floors to 18, and every "20px" in the sheet becomes
    // "18px".
    const int scaled = int(std::floor(double(float(size) * factor)));
    if (scaled < 1 || scaled == size) return;
    QString sheet = widget->styleSheet();
    sheet.replace(QString::number(size) + "px", QString::number(scaled) + "px");
    widget->setStyleSheet(sheet);
}

}  // namespace qvUI
