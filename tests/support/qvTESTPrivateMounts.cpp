#include "qvTESTPrivateMounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"

namespace qvTEST {
namespace {

const char kInsideVariable[] = "QV_TEST_INSIDE_PRIVATE_MOUNTS";
const char kUnshare[] = "/usr/bin/unshare";
// Takes the scratch folder, then pairs of arguments up to "--", then runs the rest. A file is not
// bound over the machine's itself: a program that replaces the machine's file (useradd and
// groupadd rename a new /etc/group into place) would leave the bind on the old one, and another
// test doing so at the same time would show this child the machine's file again. The file's
// whole folder is seen as a copy instead, taken now into a memory file system of the child's
// own, with the file in it (a file that goes while it is copied, such as a lock file, is left
// out).
const char kBindThenRun[] =
    "scratch=$1; shift; mount -t tmpfs -o mode=0700 qvtest \"$scratch\" || exit 97; n=0; "
    "while [ \"$1\" != -- ]; do n=$((n + 1)); dir=$(dirname \"$2\"); copy=\"$scratch/$n\"; "
    "mkdir \"$copy\" && { cp -a \"$dir/.\" \"$copy/\" 2>/dev/null; true; } && rm -f \"$copy/$(basename \"$2\")\" && "
    "cp -p \"$1\" \"$copy/$(basename \"$2\")\" && mount --bind \"$copy\" \"$dir\" || exit 97; shift 2; done; "
    "shift; exec \"$@\"";

std::string thisProgram() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

bool insidePrivateMounts() { return std::getenv(kInsideVariable) != nullptr; }

MountedRun runInPrivateMounts(const std::vector<BoundFile>& binds) {
    MountedRun run;
    run.missing = rootMissing();
    if (!run.missing.empty()) return run;
    if (::access(kUnshare, X_OK) != 0) {
        run.missing = "unshare is needed for a mount namespace";
        return run;
    }
    std::string probe;
    if (ChildProcess::run({kUnshare, "--mount", "--propagation", "private", "true"}, &probe) != 0) {
        run.missing = "mount namespaces are unavailable here (unshare --mount: " + probe + ")";
        return run;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char scratch[] = "/tmp/qvPrivateMountsXXXXXX";
    if (::mkdtemp(scratch) == nullptr) {
        run.output = "no scratch folder for the copies";
        return run;
    }
    std::vector<std::string> argv = {kUnshare, "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                     kBindThenRun, "sh", scratch};
    for (const BoundFile& bind : binds) {
        argv.push_back(bind.file);
        argv.push_back(bind.over);
    }
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    for (const std::string& word : {std::string("--"), std::string("/usr/bin/env"), std::string(kInsideVariable) + "=1",
                                    thisProgram(), "--gtest_filter=" + filter}) {
        argv.push_back(word);
    }
    const int code = ChildProcess::run(argv, &run.output, std::chrono::minutes(2));
    ::rmdir(scratch);  // the copies went with the child's mounts
    run.passed = code == 0 && run.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                 run.output.find("[  SKIPPED ]") == std::string::npos;
    return run;
}

std::string groupFileWith(const std::string& name, gid_t gid, std::size_t members) {
    std::ifstream machine("/etc/group");
    std::string text((std::istreambuf_iterator<char>(machine)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::ostringstream line;
    line << name << ":x:" << gid << ":";
    for (std::size_t i = 0; i < members; ++i) line << "qvmember" << 10000 + i << ",";
    line << "root\n";
    return text + line.str();
}

gid_t unusedGid() {
    gid_t gid = 59000;
    while (::getgrgid(gid) != nullptr) ++gid;
    return gid;
}

}  // namespace qvTEST
