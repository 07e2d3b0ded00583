// QuenvarService: the privileged service program. For now it builds its identity and start-up
// object, writes the start banner, and runs in the foreground until SIGINT or SIGTERM.
#include <signal.h>

#include "qvAIAppInfo.h"
#include "qvAPPVPNApplication.h"
#include "qvCORLog.h"

int main() {
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    qvAI::AppInfo info(qvAPP::VPN::Application::buildId(), "QuenvarService", qvAPP::VPN::Application::version());
    qvAPP::VPN::Application application(info, info.path(qvAI::kLocalSystemCachePath));

    int received = 0;
    sigwait(&stopSignals, &received);
    QV_LOG_INFO("winservice", "Stopping on signal " << received);
    return 0;
}
