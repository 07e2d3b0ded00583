// A bounded run of the libFuzzer target over qvIO::read (ASan, UBSan, leak detection): no
// input it finds in a few seconds may crash, hang or leak.
#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>

TEST(Fuzz, ReadSurvivesABoundedRun) {
    const boost::filesystem::path fuzzer = boost::filesystem::path(qvTEST::binaryDir()) / "tests/bin/qvIOReadFuzzer";
    if (!boost::filesystem::exists(fuzzer))
        GTEST_SKIP() << "clang with libFuzzer (Debian packages clang, libclang-rt-14-dev) was not there at "
                        "configure time, so the fuzz target was not built";
    qvTEST::TempFolder work;
    const boost::filesystem::path seeds = boost::filesystem::path(qvTEST::sourceDir()) / "tests/io/fuzz-seeds";
    const boost::filesystem::path log = work.path() / "fuzz.log";
    boost::filesystem::create_directory(work.path() / "corpus");
    const std::string command = fuzzer.string() + " -max_total_time=4 -timeout=5 -rss_limit_mb=2048 -max_len=4096 " +
                                "-artifact_prefix=" + work.path().string() + "/ " + (work.path() / "corpus").string() +
                                " " + seeds.string() + " > " + log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::string output = qvTEST::TempFolder::read(log);
    if (output.size() > 4000) output = output.substr(output.size() - 4000);
    EXPECT_EQ(0, status) << output;
}
