#pragma once
// qvTEST::atProgramEnd: ends what a test program keeps for its whole run once every test has run,
// so that a run leaves nothing behind in the temporary folder. Kept for the run are a stand-in
// whose CA the process-wide "root" certificate set names (only the set's first file counts, so a
// later stand-in could not take its place), the program identity's folder (qvAI::AppInfo's
// instance is never cleared) and a Qt application's runtime folder.
//
// Both test mains (qvTESTMain.cpp, qt/qvTESTQtMain.cpp) register programEndEnvironment() before
// the tests run; its TearDown, after the last test and before main returns (while a Qt
// application still lives), runs the clean-ups, the last added first. Call atProgramEnd from
// the test thread.
#include <gtest/gtest.h>

#include <functional>

namespace qvTEST {

void atProgramEnd(std::function<void()> cleanUp);

// A new environment for ::testing::AddGlobalTestEnvironment (which takes it over).
::testing::Environment* programEndEnvironment();

}  // namespace qvTEST
