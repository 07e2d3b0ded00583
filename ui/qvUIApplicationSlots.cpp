// The application object's slots whose behaviour belongs to the update hand-off. They exist, with
// the start of their behaviour, so every connection of the wiring is made once.
#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"
#include "qvUITunDriver.h"
#include "qvUITunDriverSystem.h"

namespace qvUI {

void Application::Impl::performUpdate() {}

void Application::Impl::applyUpdate() {}

void Application::Impl::updateStarted() {}

void Application::Impl::updateApplied() {}

void Application::Impl::updateError() {}

bool Application::Impl::installTAPDriver() {
    TunDriver driver(info, TunDriverSystem::linuxSystem(), [this] { mainMenu.hide(); });
    if (driver.installTAPDriver()) return true;
    dispatcher.post([] { TunDriver::showInstallFailure(); });
    return false;
}

}  // namespace qvUI
