#pragma once
// What both test mains (qvTESTMain.cpp, qt/qvTESTQtMain.cpp) do once their process is ready:
// GoogleTest and GoogleMock take their flags, the tests are chosen by the source files they are
// defined in when the command line says so, CI's skip rule is installed (qvTESTSkipRule.h), and
// the tests run, with what the program kept ended after the last one (qvTESTProgramEnd.h) and
// then the shared pool of background tasks (qvCORAsyncTaskThreadPool.h, endOfMain).
//
// Choosing by source file is how a program's parts are made (qv_test_part in
// cmake/QuenvarBuild.cmake): a part is the tests of some of the program's source files, and the
// program's own CTest test runs the tests of the others, so a suite belongs to the part whose
// file defines it, with no list of suite names kept anywhere:
//
//     qvUIAppTest --qv_test_files=qvUIGallery.cpp:qvUIApplicationClicksTest.cpp   those files' tests
//     qvUIAppTest --qv_test_files=-qvUIGallery.cpp:qvUIApplicationClicksTest.cpp  all the others
//
// A file is named by its file name, which is unique in the tree; a named file that defines no
// test of the program is an error (a part that silently ran nothing would look like a pass).
// Such a run takes no --gtest_filter of its own.
#include <string>
#include <vector>

namespace qvTEST {

inline constexpr char kTestFilesFlag[] = "--qv_test_files=";

// A test as the selection sees it: its full name ("Suite.Name") and the file that defines it.
struct TestPlace {
    std::string name;
    std::string file;
};

// The GoogleTest filter that runs the tests the flag's value selects among `tests` ("Suite.*"
// for a suite chosen whole, else the full names; "-*" when none). Empty, with the reason in
// `error`, when a named file defines none.
std::string filterForFiles(const std::vector<TestPlace>& tests, const std::string& files, std::string& error);

// Initialises GoogleTest and GoogleMock from the command line (taking --qv_test_files out of
// it), runs the tests and returns the program's exit status (2 for a command line it refuses).
int runTests(int& argc, char** argv);

}  // namespace qvTEST
