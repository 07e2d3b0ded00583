// main() of the client's Qt test programs (see qvTESTQt.h): offscreen, or, when the variable
// QV_TEST_XVFB is 1 (set by the CTest test of a program or part declared XVFB), the program run
// again under a private X server unless it already runs under one (its screen 800x600x24, or
// QV_TEST_XVFB_SCREEN's, set by a part declared with SCREEN); then the tests run as in every test
// program (qvTESTRun.h).
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/logger.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "qvTESTEnvironment.h"
#include "qvTESTQt.h"
#include "qvTESTRun.h"

namespace {

const char* const kRecordedSchemes[] = {"http", "https", "file", "mailto", "sms", "tel"};

// Whether this run wants a private X server.
bool wantsXvfb() {
    const char* asked = std::getenv("QV_TEST_XVFB");
    return asked != nullptr && std::string(asked) == "1";
}

const char kDefaultScreen[] = "800x600x24";

// Runs this program again under xvfb-run; returns only when that cannot be done.
void reexecUnderXvfb(int argc, char** argv) {
    if (std::getenv("QV_TEST_UNDER_XVFB") != nullptr) return;
    setenv("QV_TEST_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char* asked = std::getenv("QV_TEST_XVFB_SCREEN");
    std::string server = std::string("-screen 0 ") + (asked != nullptr && *asked != 0 ? asked : kDefaultScreen) +
                         " -nolisten tcp";
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               server.data()};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (wantsXvfb()) {
        reexecUnderXvfb(argc, argv);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    qvTEST::enterPrivateNetworkIfRequested();
    signal(SIGPIPE, SIG_IGN);

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home folder\n");
        return 2;
    }
    const std::string root = home.path().toStdString();
    for (const char* sub : {"config", "cache", "data", "runtime"}) QDir(home.path()).mkpath(sub);
    ::chmod((root + "/runtime").c_str(), 0700);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);

    if (const char* verbose = std::getenv("QV_TEST_LOG"); verbose != nullptr && *verbose == '1') {
        log4cxx::BasicConfigurator::configure();
    }
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getAll());
    log4cxx::helpers::LogLog::setQuietMode(true);

    QApplication application(argc, argv);
    QObject* recorder = qvTEST::makeUrlRecorder();
    for (const char* scheme : kRecordedSchemes) QDesktopServices::setUrlHandler(scheme, recorder, "open");

    const int result = qvTEST::runTests(argc, argv);
    for (const char* scheme : kRecordedSchemes) QDesktopServices::unsetUrlHandler(scheme);
    delete recorder;
    return result;
}
