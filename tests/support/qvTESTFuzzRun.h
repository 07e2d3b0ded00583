#pragma once
// A bounded run of a libFuzzer target inside a test: the program runs for the given seconds
// over a fresh corpus and the seed folder (ASan, UBSan and leak detection stop it on a fault).
//
//     QV_SKIP_IF_MISSING(qvTEST::noFuzzerBuild());
//     std::string output;
//     EXPECT_EQ(0, qvTEST::runFuzzer(qvTEST::fuzzerPath("qvIOReadFuzzer"), seeds, 4, output)) << output;
//
// Whether the build makes its fuzz targets is decided when it is configured (qv_fuzzer_missing in
// cmake/QuenvarBuild.cmake); where it makes them, a run that finds no program fails.
#include <boost/filesystem/path.hpp>
#include <string>

namespace qvTEST {

// The exit status of the fuzz run; output receives the tail of what it wrote.
int runFuzzer(const boost::filesystem::path& program, const boost::filesystem::path& seeds, int seconds,
              std::string& output);

// "tests/bin/<name>" in the build folder.
boost::filesystem::path fuzzerPath(const std::string& name);

// Empty when this build makes its fuzz targets; else the reason it does not, a machine fact
// (kNoFuzzerBuild) a fuzz run skips for.
std::string noFuzzerBuild();

}  // namespace qvTEST
