// What the account flows ask of the main window object: in its own file, the one place of the
// flows that depends on the window's class (and its heavy header).
#include "qvUIMainMenu.h"
#include "qvUISignInPages.h"

namespace qvUI {

SignInPages SignInPages::of(MainMenu& window) { return of(&window, *window.ui); }

void clearOnboardingPending(MainMenu& window) { window.clearOnboardingPending(); }

void refreshAccountViews(MainMenu& window) {
    window.updateUsageGraph();
    window.updateRewards();
}

}  // namespace qvUI
