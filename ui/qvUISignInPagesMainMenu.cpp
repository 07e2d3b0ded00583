// What the account flows ask of the main window object: in its own file, the one place that
// depends on the window's class. Until the window exists it answers no window.
#include "qvUISignInPages.h"

namespace qvUI {

QWidget* windowWidget(MainMenu&) { return nullptr; }

void setOnboardingPending(MainMenu&, bool) {}

}  // namespace qvUI
