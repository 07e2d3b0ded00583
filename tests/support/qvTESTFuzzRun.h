#pragma once
// A bounded run of a libFuzzer target inside a test: the program runs for the given seconds
// over a fresh corpus and the seed folder (ASan, UBSan and leak detection stop it on a fault).
//
//     std::string output;
//     EXPECT_EQ(0, qvTEST::runFuzzer(program, seeds, 4, output)) << output;
#include <boost/filesystem/path.hpp>
#include <string>

namespace qvTEST {

// The exit status of the fuzz run; output receives the tail of what it wrote.
int runFuzzer(const boost::filesystem::path& program, const boost::filesystem::path& seeds, int seconds,
              std::string& output);

// "tests/bin/<name>" in the build folder.
boost::filesystem::path fuzzerPath(const std::string& name);

// The reason a test gives when the fuzz target was not built.
extern const char kNoFuzzerReason[];

}  // namespace qvTEST
