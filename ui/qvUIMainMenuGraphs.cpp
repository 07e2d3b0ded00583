// The main window's usage and ad-tracker graphs. Not built yet: the slots exist so the window's
// users can wire them; they do nothing until the graphs are built here.
#include "qvUIMainMenu.h"

namespace qvUI {

void MainMenu::updateUsageGraph() {}
void MainMenu::updateAdTrackerGraphCall() {}
void MainMenu::drawGraph() {}
void MainMenu::drawAdTrackerGraph() {}

}  // namespace qvUI
