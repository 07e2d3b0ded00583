// A bounded run of the libFuzzer target over qvIO::read (ASan, UBSan, leak detection): no
// input it finds in a few seconds may crash, hang or leak.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "qvTESTEnvironment.h"
#include "qvTESTFuzzRun.h"

TEST(Fuzz, ReadSurvivesABoundedRun) {
    QV_SKIP_IF_MISSING(qvTEST::noFuzzerBuild());
    const boost::filesystem::path fuzzer = qvTEST::fuzzerPath("qvIOReadFuzzer");
    ASSERT_TRUE(boost::filesystem::exists(fuzzer)) << fuzzer << ": this build makes it";
    std::string output;
    const auto seeds = boost::filesystem::path(qvTEST::sourceDir()) / "tests/io/fuzz-seeds";
    EXPECT_EQ(0, qvTEST::runFuzzer(fuzzer, seeds, 4, output)) << output;
}
