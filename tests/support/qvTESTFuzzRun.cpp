/*
 * Builds and runs one libFuzzer command line through the shell, with its corpus, log and crash
 * artifacts in a temporary folder.
 */
#include "qvTESTFuzzRun.h"

#include <boost/filesystem/operations.hpp>
#include <cstdlib>

#include "qvTESTEnvironment.h"
#include "qvTESTSkipRule.h"
#include "qvTESTTempFolder.h"

namespace qvTEST {

std::string noFuzzerBuild() {
    // The configure step sets QV_TEST_NO_FUZZER; it is empty when fuzz targets are built.
    const std::string missing = QV_TEST_NO_FUZZER;
    return missing.empty() ? "" : kNoFuzzerBuild.reason + (": " + missing);
}

boost::filesystem::path fuzzerPath(const std::string& name) {
    return boost::filesystem::path(binaryDir()) / "tests/bin" / name;
}

int runFuzzer(const boost::filesystem::path& program, const boost::filesystem::path& seeds, int seconds,
              std::string& output) {
    TempFolder work;
    const boost::filesystem::path log = work.path() / "fuzz.log";
    boost::filesystem::create_directory(work.path() / "corpus");
    // New inputs go to the empty first corpus folder, so the seed folder is only read.
    const std::string command = program.string() + " -max_total_time=" + std::to_string(seconds) + " -timeout=5" +
                                " -rss_limit_mb=2048 -max_len=4096 -artifact_prefix=" + work.path().string() + "/ " +
                                (work.path() / "corpus").string() + " " + seeds.string() + " > " + log.string() +
                                " 2>&1";
    // std::system returns a raw wait status, not the program's exit code; 0 still means a clean
    // exit.
    const int status = std::system(command.c_str());
    output = TempFolder::read(log);
    // Keeps only the last 4000 characters, where libFuzzer reports the fault.
    if (output.size() > 4000) output = output.substr(output.size() - 4000);
    return status;
}

}  // namespace qvTEST
