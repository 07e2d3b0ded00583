// What the account flows ask of the main window object: in its own file, the one place of the
// flows that depends on the window's class (and its heavy header).
#include "qvUIMainMenu.h"
#include "qvUISignInPages.h"

namespace qvUI {

QWidget* windowWidget(MainMenu& window) { return &window; }

void setOnboardingPending(MainMenu& window, bool pending) { window.onboardingPending = pending; }

}  // namespace qvUI
