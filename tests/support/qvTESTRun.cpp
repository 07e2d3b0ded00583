/*
 * Turns a --qv_test_files value into a GoogleTest filter before the run. The flag is removed from
 * argv, the registered tests are listed with their defining files, and filterForFiles keeps or
 * drops each test by file and groups the result per suite. runTests then installs the skip-rule
 * listener and the program-end environment, and passes RUN_ALL_TESTS's status through the pool's
 * endOfMain.
 */
#include "qvTESTRun.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "qvCORAsyncTaskThreadPool.h"
#include "qvTESTProgramEnd.h"
#include "qvTESTSkipRule.h"

namespace qvTEST {
namespace {

// Splits on ':' and drops empty parts: "a::b:" gives {"a", "b"}. After the last part, begin goes
// one past the size, which ends the loop; an empty list gives no parts.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    while (begin <= list.size()) {
        const std::string::size_type end = std::min(list.find(':', begin), list.size());
        if (end > begin) parts.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Whether `path` (as the compiler was given it) is the file named `name`.
bool isFile(const std::string& path, const std::string& name) {
    // Matches whole trailing path components only: "src/qvUIGallery.cpp" matches
    // "qvUIGallery.cpp", but "src/xqvUIGallery.cpp" does not, because the character before the
    // name must be '/'.
    return path == name || (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                            path[path.size() - name.size() - 1] == '/');
}

// Lists every registered test in suite order and then test order, each with the file path as
// test.file() reports it.
std::vector<TestPlace> testsOfThisProgram() {
    std::vector<TestPlace> tests;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            tests.push_back({std::string(suite.name()) + "." + test.name(), test.file()});
        }
    }
    return tests;
}

// Takes the --qv_test_files flag out of the command line; true when it was there.
bool takeFilesFlag(int& argc, char** argv, std::string& files) {
    bool found = false;
    int kept = 1;
    // Compacts argv in place: argv[0] and every other argument keep their order. When the flag
    // appears more than once, the last value wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kTestFilesFlag, std::strlen(kTestFilesFlag)) == 0) {
            files = argv[i] + std::strlen(kTestFilesFlag);
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Restores the null entry that ends argv after the shortened list.
    argv[argc] = nullptr;
    return found;
}

}  // namespace

std::string filterForFiles(const std::vector<TestPlace>& tests, const std::string& files, std::string& error) {
    // A leading '-' inverts the choice: the named files' tests are left out and every other test
    // runs.
    const bool others = !files.empty() && files[0] == '-';
    const std::vector<std::string> named = split(others ? files.substr(1) : files);
    // An empty list is an error only without '-'; a bare "-" selects every test of the program.
    if (named.empty() && !others) {
        error = "the test files to run name no file";
        return {};
    }
    std::set<std::string> defining;
    // Per suite, in the order met, its chosen tests; `partly`: the suites with tests not chosen.
    std::vector<std::pair<std::string, std::vector<std::string>>> chosen;
    std::set<std::string> partly;
    for (const TestPlace& test : tests) {
        bool inNamed = false;
        for (const std::string& name : named) {
            if (!isFile(test.file, name)) continue;
            inNamed = true;
            // Records each name that matched at least one test, for the check below that every
            // named file defines something.
            defining.insert(name);
        }
        // The suite is the text before the first '.' of the full name.
        const std::string suite = test.name.substr(0, test.name.find('.'));
        auto entry = std::find_if(chosen.begin(), chosen.end(), [&](const auto& e) { return e.first == suite; });
        // Every suite gets an entry, even when none of its tests is chosen, so suites keep the
        // order in which they first appear.
        if (entry == chosen.end()) entry = chosen.insert(chosen.end(), {suite, {}});
        // Chosen when the test is in a named file without '-', or outside the named files with it.
        if (inNamed != others) {
            entry->second.push_back(test.name);
        } else {
            partly.insert(suite);
        }
    }
    for (const std::string& name : named) {
        if (defining.count(name) == 0) {
            error = "\"" + name + "\" defines no test of this program";
            return {};
        }
    }
    // A suite chosen whole is named as one, so the filter GoogleTest prints stays readable.
    std::string filter;
    for (const auto& [suite, names] : chosen) {
        if (names.empty()) continue;
        // If suite A has A.x and A.y and both are chosen, the filter gets "A.*". If A.y was left
        // out, it lists "A.x" alone.
        if (partly.count(suite) == 0) {
            filter += (filter.empty() ? "" : ":") + suite + ".*";
            continue;
        }
        for (const std::string& name : names) filter += (filter.empty() ? "" : ":") + name;
    }
    // "-*" runs no test, as when a '-' list names every file of the program.
    return filter.empty() ? "-*" : filter;
}

int runTests(int& argc, char** argv) {
    std::string files;
    // Taken out first, so the command line that GoogleTest and GoogleMock parse no longer holds
    // it.
    const bool byFile = takeFilesFlag(argc, argv, files);
    ::testing::InitGoogleMock(&argc, argv);
    if (byFile) {
        // GoogleTest's default filter is "*", so any other value means --gtest_filter was also
        // given.
        if (std::string(GTEST_FLAG_GET(filter)) != "*") {
            std::fprintf(stderr, "%s and --gtest_filter exclude each other\n", kTestFilesFlag);
            return 2;
        }
        std::string error;
        const std::string filter = filterForFiles(testsOfThisProgram(), files, error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s%s: %s\n", kTestFilesFlag, files.c_str(), error.c_str());
            return 2;
        }
        // The computed filter replaces the default before RUN_ALL_TESTS reads it.
        GTEST_FLAG_SET(filter, filter);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(makeSkipRuleListener());
    ::testing::AddGlobalTestEnvironment(programEndEnvironment());
    // As the programs do: no task of the shared pool runs on into the exit-time destructors.
    return qvCOR::AsyncTaskThreadPool::endOfMain(RUN_ALL_TESTS());
}

}  // namespace qvTEST
