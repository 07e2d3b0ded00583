// A part's tests by the source files that define them: the filter made from the files named
// (or from all the others), the named file that defines no test as an error; then the same as
// the test main applies it to this program.
#include "qvTESTRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvTESTChildProcess.h"

namespace {

// A suite may span files: a fixture's tests written in two of them.
const std::vector<qvTEST::TestPlace> kTests = {
    {"Clicks.Tray", "/src/tests/ui/app/qvUIAppClicksTest.cpp"},
    {"Clicks.About", "/src/tests/ui/app/qvUIAppClicksTest.cpp"},
    {"Gallery.Pages", "/src/tests/ui/app/qvUIGallery.cpp"},
    {"Decisions.Stop", "/src/tests/ui/app/qvUIDecisionsTest.cpp"},
    {"Decisions.Click", "/src/tests/ui/app/qvUIAppClicksTest.cpp"},
    {"Rows/Table.Row/0", "/src/tests/ui/app/qvUIXqvUIGallery.cpp"},
};

TEST(TestFiles, APartRunsTheTestsItsFilesDefineAndTheProgramTheRest) {
    const struct {
        const char* files;
        const char* filter;
    } cases[] = {
        {"qvUIAppClicksTest.cpp", "Clicks.*:Decisions.Click"},
        {"qvUIGallery.cpp:qvUIAppClicksTest.cpp", "Clicks.*:Gallery.*:Decisions.Click"},
        {"-qvUIGallery.cpp:qvUIAppClicksTest.cpp", "Decisions.Stop:Rows/Table.*"},
        {"-", "Clicks.*:Gallery.*:Decisions.*:Rows/Table.*"},
        {"-qvUIAppClicksTest.cpp:qvUIGallery.cpp:qvUIDecisionsTest.cpp:qvUIXqvUIGallery.cpp", "-*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        std::string error;
        EXPECT_EQ(qvTEST::filterForFiles(kTests, c.files, error), c.filter);
        EXPECT_EQ(error, "");
    }
}

TEST(TestFiles, AFileThatDefinesNoTestIsAnError) {
    for (const char* files : {"qvUIMissing.cpp", "qvUIGallery.cpp:qvUIMissing.cpp", "-qvUIMissing.cpp", "Gallery.cpp", ""}) {
        SCOPED_TRACE(files);
        std::string error;
        EXPECT_EQ(qvTEST::filterForFiles(kTests, files, error), "");
        EXPECT_FALSE(error.empty());
    }
}

// This program, run again (as a child, /proc/self/exe is the parent's program).
const char kThisProgram[] = "/proc/self/exe";

TEST(TestFiles, TheMainRunsTheTestsOfTheNamedFiles) {
    std::string output;
    ASSERT_EQ(qvTEST::ChildProcess::run({kThisProgram, "--qv_test_files=qvTESTRunTest.cpp", "--gtest_list_tests"}, &output), 0)
        << output;
    EXPECT_NE(output.find("TestFiles."), std::string::npos) << output;
    EXPECT_EQ(output.find("SkipRule."), std::string::npos) << output;

    ASSERT_EQ(qvTEST::ChildProcess::run({kThisProgram, "--qv_test_files=-qvTESTRunTest.cpp", "--gtest_list_tests"}, &output), 0)
        << output;
    EXPECT_EQ(output.find("TestFiles."), std::string::npos) << output;
    EXPECT_NE(output.find("SkipRule."), std::string::npos) << output;

    EXPECT_EQ(qvTEST::ChildProcess::run({kThisProgram, "--qv_test_files=qvTESTNoSuchTest.cpp"}, &output), 2);
    EXPECT_NE(output.find("\"qvTESTNoSuchTest.cpp\" defines no test of this program"), std::string::npos) << output;
    EXPECT_EQ(qvTEST::ChildProcess::run({kThisProgram, "--qv_test_files=qvTESTRunTest.cpp", "--gtest_filter=TestFiles.*"}, &output), 2);
}

}  // namespace
