// The shared font fitting: the style sheet's pixel size only shrinks, and only to a size >= 1.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "qvTESTQt.h"
#include "qvUIFontFit.h"

namespace {

// Every "font-size: Npx" in the sheet is rewritten, hover rules included. 13px at 0.5 is 6.5 and
// comes out as 6px. At 0.05 it would be 0.65px, under one pixel, so the sheet stays as it was. A
// size in pt is never touched.
TEST(FontFit, ScaleStyleSheetFont) {
    const struct {
        const char* name;
        const char* sheet;
        float factor;
        const char* expected;
    } cases[] = {
        {"half of 13px, everywhere", "QLabel{font-size: 13px;} QLabel:hover{font-size: 13px;}", 0.5f,
         "QLabel{font-size: 6px;} QLabel:hover{font-size: 6px;}"},
        {"factor 1 changes nothing", "font-size: 13px;", 1.0f, "font-size: 13px;"},
        {"below one pixel changes nothing", "font-size: 13px;", 0.05f, "font-size: 13px;"},
        {"a point size has no pixel size", "font-size: 13pt;", 0.5f, "font-size: 13pt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel label;
        label.setStyleSheet(c.sheet);
        qvUI::scaleStyleSheetFont(&label, c.factor);
        EXPECT_EQ(label.styleSheet(), c.expected);
    }
}

TEST(FontFit, FitFactors) {
    QLabel label("Fits");
    label.setStyleSheet("font-size: 16px;");
    label.resize(400, 40);
    // Text that fits at its set size gives exactly 1.0, so scaling with it would change nothing.
    EXPECT_EQ(qvUI::labelFitFactor(&label), 1.0f);

    label.setText("A title far too long for the narrow label it sits in");
    label.resize(100, 40);
    const float factor = qvUI::labelFitFactor(&label);
    // About fifty characters at 16px cannot fit in 100 pixels at even half that size.
    EXPECT_LT(factor, 0.5f);
    qvUI::scaleStyleSheetFont(&label, factor);
    // Polishing applies the rewritten sheet to label.font() before the width is measured.
    label.ensurePolished();
    // The slack allows for the pixel size being whole pixels rather than the exact factor.
    EXPECT_LE(QFontMetrics(label.font()).size(0, label.text()).width(), 100 + 16);  // rounding of the size

    QPushButton button("A long button text");
    button.setStyleSheet("font-size: 14px;");
    // 40 pixels is narrower than the text at 14px, so the button's factor also falls below 1.
    button.resize(40, 29);
    EXPECT_LT(qvUI::buttonFitFactor(&button), 1.0f);
}

}  // namespace
