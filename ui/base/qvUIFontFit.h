#pragma once
// Font fitting shared by the windows (main window, torrent notice, tray menu): shrink the pixel
// font size written in a widget's style sheet until its text fits. Sizes only ever shrink: a fit
// factor never exceeds 1.0. GUI thread only.
class QAbstractButton;
class QLabel;
class QWidget;

namespace qvUI {

// min(width / text width, height / text height) of the label's text measured as one line in its
// font, capped at 1.0.
float labelFitFactor(QLabel* label);
float buttonFitFactor(QAbstractButton* button);

// Replaces every "<s>px" in the widget's style sheet by "<n>px", with s the font's pixel size and
// n = floor(s * factor). Leaves the widget alone when its font has no pixel size, n < 1 or n = s.
void scaleStyleSheetFont(QWidget* widget, float factor);

}  // namespace qvUI
