// The program the request-at-exit test runs: an account call (AutoLoginToken, on the shared pool
// as the client runs it) is under way against the HTTPS stand-in, which holds its reply, when
// SIGUSR1 tells `main` to end, as a quitting client does.
//
//   qvACCRequestAtExitChild <stand-in CA file>     QV_API_HOST names the stand-in
//
// Logs to standard error (the request's failure line among them); prints on standard output,
// one line each in the order they happen: "request sent", "request ended, statics alive" (or
// "..., statics destroyed") and "statics destroyed" (the destructor of a static
// object built after the pool's first use, as the logging library's are).
#include <log4cxx/basicconfigurator.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "qvACCAutoLoginToken.h"
#include "qvAIAppInfo.h"
#include "qvAPIHosts.h"
#include "qvAPIRequestTask.h"
#include "qvCORAsyncTaskThreadPool.h"
#include "qvNETCertificateManager.h"

namespace {

std::atomic<bool> gStaticsDestroyed{false};  // trivially destructible

void say(const std::string& line) {
    const std::string text = line + "\n";
    (void)::write(STDOUT_FILENO, text.data(), text.size());
}

struct Witness {
    ~Witness() {
        gStaticsDestroyed.store(true);
        say("statics destroyed");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);  // before any thread starts
    log4cxx::BasicConfigurator::configure();

    static qvAI::AppInfo info("qv0211", "Quenvar VPN", "3.13.41");
    info.setClientAPIKey("TESTKEY0123456789");
    qvAI::AppInfo::setInstance(&info);
    qvNET::CertificateManager::instance().add(qvAPI::rootCertificatesName(), argv[1]);

    auto task = std::make_shared<qvAPI::RequestTask<qvACC::AutoLoginToken>>(
        std::make_shared<qvACC::AutoLoginToken>(qvACC::APIToken("token-at-exit")));
    const auto ended = [](std::weak_ptr<qvCOR::AsyncTask>) {
        say(gStaticsDestroyed.load() ? "request ended, statics destroyed" : "request ended, statics alive");
    };
    task->completed.connect(ended);
    task->interrupted.connect(ended);
    task->start();
    static Witness witness;  // built after the pool, destroyed before it
    say("request sent");
    int signal = 0;
    sigwait(&quit, &signal);
    return qvCOR::AsyncTaskThreadPool::endOfMain(0);
}
