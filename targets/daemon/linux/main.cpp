// QuenvarService, the privileged service program.
//
//   QuenvarService             runs the service in the foreground under the service manager
//                              (systemd), or by hand; SIGTERM or SIGINT stops it
//   QuenvarService install     installs the systemd unit "QuenvarVPN" and starts it
//   QuenvarService uninstall   stops the unit, waits for it, and removes it
//   anything else              does nothing
// The daemon application is built (logging, folders) before the arguments are looked at.
// Returns 0, but 1 when the service could not run or could not start (the client port cannot
// be listened on): systemd then sees a failure and restarts it.
#include <signal.h>

#include <cstring>

#include "qvCORLog.h"
#include "qvWDMNService.h"

int main(int argc, char** argv) {
    // The stop signals are taken by the dispatcher with sigwait: block them before any thread
    // starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    qvWDMN::Service service;
    if (argc < 2) {
        if (!service.run()) {
            QV_LOG_WARN(qvWDMN::kLog, "Could not run service.");
            return 1;
        }
        return service.exitCode() == 0 ? 0 : 1;
    } else if (std::strcmp(argv[1], "install") == 0) {
        service.install(qvWDMN::Service::kDisplayName);
        service.start();
    } else if (std::strcmp(argv[1], "uninstall") == 0) {
        service.uninstall();
    }
    return 0;
}
