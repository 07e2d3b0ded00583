#pragma once
// qvUI::Application: the client program's Qt application. It holds the client's central
// object (qvUI::Application::Impl, qvUIApplicationImpl.h), built with it, and handles the
// command line: every argument is logged, and each argument exactly "startup" (the launch at
// log-on passes it) holds the GUI thread for kStartupWaitMs first, so the service can start
// before the client looks for it.
//
// Made on the main thread by main (targets/client), after the single-instance lock is held.
#include <QApplication>

#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>

namespace qvUI {

struct ApplicationEnvironment;

class Application : public QApplication {
public:
    static constexpr int kStartupWaitMs = 10000;
    using Sleep = std::function<void(int milliseconds)>;

    // `sleep` replaces the start-up wait (tests); the environment, the Impl's outside world.
    Application(int& argc, char** argv);
    Application(int& argc, char** argv, const Sleep& sleep, const ApplicationEnvironment& environment);
    ~Application() override;

    // The start-up sequence; once, by main.
    void initApp(int& argc, char** argv);
    // The machine-wide support folder, where the single-instance lock file lives.
    boost::filesystem::path systemSupportFolder() const;

    // How many start-up waits the arguments ask for (each argument exactly "startup").
    static int startupWaits(int argc, char** argv);
    // True for exactly two arguments "QV_FIRSTUSE" and "TRUE" or "1".
    static bool isFirstUse(int argc, char** argv);

    class Impl;
    Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUI
