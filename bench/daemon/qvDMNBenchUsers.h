#pragma once
// What the service benchmarks that run the real service among users of the machine share: their
// start (a network namespace of their own, the client side's logging kept quiet, Google
// Benchmark's arguments), what the machine must have for them, and the figures of their
// summaries. Header only, for the benchmark programs of this folder.
#include <benchmark/benchmark.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/logger.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvTESTEnvironment.h"
#include "qvTESTOpenVPNRig.h"

namespace qvDMNBench {

// First thing in main, before any thread starts (unshare() moves only the calling thread).
// False when an argument is not the benchmark library's (it has said so).
inline bool startUsersBenchmark(int& argc, char** argv) {
    qvTEST::enterPrivateNetworkIfRequested();
    ::signal(SIGPIPE, SIG_IGN);
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    log4cxx::helpers::LogLog::setQuietMode(true);
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

// What this machine lacks for such a benchmark (a network namespace, the OpenVPN rig, root to
// make users); empty when nothing.
inline std::string usersBenchmarkMissing() {
    std::string missing = qvTEST::privateNetworkMissing();
    if (missing.empty()) missing = qvTEST::OpenVPNRig::missing();
    if (missing.empty() && ::geteuid() != 0) missing = "needs root (it makes users)";
    return missing;
}

// The value at `share` of the sorted values (0.5 the median, 1.0 the largest); 0 for none.
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace qvDMNBench
