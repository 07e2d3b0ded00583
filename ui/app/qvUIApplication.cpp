/*
 * Implements the Qt application's constructor and its argument helpers. The constructor builds the
 * Impl from the environment, keeps the program alive with no window open, then logs each argument
 * and calls the given sleep once per "startup" argument. startupWaits counts those same arguments.
 * initApp and systemSupportFolder forward to the Impl.
 */
#include "qvUIApplication.h"

#include <chrono>
#include <thread>

#include "qvCORLog.h"
#include "qvUIApplicationImpl.h"

namespace qvUI {

namespace {
// Blocks the calling thread, the GUI thread here.
void realSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
}  // namespace

int Application::startupWaits(int argc, char** argv) {
    int waits = 0;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "startup") ++waits;
    return waits;
}

bool Application::isFirstUse(int argc, char** argv) {
    // Case-sensitive: "QV_FIRSTUSE true" gives false, as does any third argument.
    if (argc != 3 || std::string(argv[1]) != "QV_FIRSTUSE") return false;
    const std::string value = argv[2];
    return value == "TRUE" || value == "1";
}

Application::Application(int& argc, char** argv) : Application(argc, argv, realSleep, ApplicationEnvironment()) {}

Application::Application(int& argc, char** argv, const Sleep& sleep, const ApplicationEnvironment& environment)
    : QApplication(argc, argv), impl_(std::make_shared<Impl>(environment)) {
    // A tray program: closing its last pop-up or window must not end it.
    setQuitOnLastWindowClosed(false);
    for (int i = 1; i < argc; ++i) {
        QV_LOG_INFO(kLog, "arg" << (i - 1) << " = " << argv[i]);
        if (std::string(argv[i]) == "startup") {
            QV_LOG_INFO(kLog, "Waiting for service to start");
            // Each wait blocks the constructor, so two "startup" arguments delay start-up by 2 ×
            // kStartupWaitMs.
            sleep(kStartupWaitMs);
        }
    }
}

// Drops this object's share of the Impl while the QApplication base is still alive.
Application::~Application() { impl_.reset(); }

void Application::initApp(int& argc, char** argv) { impl_->initApp(argc, argv); }

boost::filesystem::path Application::systemSupportFolder() const {
    return impl_->info.path(qvAI::kLocalSystemApplicationSupportPath);
}

}  // namespace qvUI
