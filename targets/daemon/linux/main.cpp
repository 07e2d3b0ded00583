// QuenvarService, the privileged service program.
//
//   QuenvarService             runs the service in the foreground under the service manager
//                              (systemd), or by hand; SIGTERM or SIGINT stops it. Once it
//                              listens it says where, and where it logs, on standard output
//   QuenvarService install     installs the systemd unit "QuenvarVPN" and starts it
//   QuenvarService uninstall   stops the unit, waits for it, and removes it
//   anything else              prints the usage and changes nothing (--help and -h on standard
//                              output with 0, any other argument on standard error with 2)
// For the three forms above the daemon application is built (logging, folders) before the
// arguments are looked at; an argument it does not know is refused before anything is built.
// Returns 0, but 1 when the service could not run or could not start (the client port cannot
// be listened on): systemd then sees a failure and restarts it. The service object goes first,
// then the shared pool of background tasks (its tasks are cancelled and waited for,
// endOfMain), before the exit-time destructors run; a task still running 10 s later ends the
// process there with 124 (AsyncTaskThreadPool::kForcedEndStatus), which systemd also takes for
// a failure.
#include <signal.h>

#include <cstring>
#include <iostream>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvCORLog.h"
#include "qvWDMNService.h"

namespace {

constexpr char kUsage[] =
    "usage: QuenvarService [install | uninstall]\n"
    "  (no argument)  run the service in the foreground (as root; Ctrl-C or SIGTERM stops it)\n"
    "  install        install the systemd unit QuenvarVPN.service and start it\n"
    "  uninstall      stop the unit and remove it\n";

// Runs the service, or installs or removes it, as the first argument says.
int runService(int argc, char** argv) {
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
    } else {
        service.uninstall();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "install") != 0 && std::strcmp(argv[1], "uninstall") != 0) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "QuenvarService: unknown argument \"" << argv[1] << "\"\n" << kUsage;
        return 2;
    }

    // The stop signals are taken by the dispatcher with sigwait: block them before any thread
    // starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    return qvCOR::AsyncTaskThreadPool::endOfMain(runService(argc, argv));
}
