// The application's installation of the tunnel driver, asked for when a start finds no tun device:
// the window hides while the privileged installer runs, and a failure is shown once on the GUI thread.
#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"
#include "qvUITunDriver.h"
#include "qvUITunDriverSystem.h"

namespace qvUI {

bool Application::Impl::installTAPDriver() {
    TunDriver driver(info, TunDriverSystem::linuxSystem(), [this] { mainMenu.hide(); });
    if (driver.installTAPDriver()) return true;
    tasks.post([] { TunDriver::showInstallFailure(); });
    return false;
}

}  // namespace qvUI
