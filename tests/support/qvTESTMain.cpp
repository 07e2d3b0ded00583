// main() of every test program: enters the private network namespace when the program asks
// for one, routes all logging to memory (LogCapture reads it; QV_TEST_LOG=1 also prints it),
// ignores SIGPIPE as the programs do, and runs the tests (qvTESTRun.h: the tests of the source
// files a part names, CI's skip rule, what the program kept ended after the last test).
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>
#include <log4cxx/helpers/loglog.h>
#include <signal.h>

#include <cstdlib>

#include "qvTESTEnvironment.h"
#include "qvTESTRun.h"

int main(int argc, char** argv) {
    qvTEST::enterPrivateNetworkIfRequested();
    signal(SIGPIPE, SIG_IGN);

    if (const char* verbose = std::getenv("QV_TEST_LOG"); verbose != nullptr && *verbose == '1') {
        log4cxx::BasicConfigurator::configure();
    }
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getAll());
    // Without QV_TEST_LOG nothing is printed: no appender is not worth a warning here.
    log4cxx::helpers::LogLog::setQuietMode(true);

    return qvTEST::runTests(argc, argv);
}
