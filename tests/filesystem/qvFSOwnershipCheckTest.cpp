// The ownership check of what root runs (qvFS::installerRefusal, qvFS::rootOnlyRefusal): the
// arguments it refuses before it looks at the disk, then each way a program below a folder that
// only root can change is refused or taken, with the words of the refusal: the caller's names for
// the folder and the program, the path in double quotes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "qvFSOwnershipCheck.h"
#include "qvTESTEnvironment.h"
#include "qvTESTTempFolder.h"

namespace {

namespace fs = boost::filesystem;

constexpr uid_t kNobody = 65534;

// The service's names and the tunnel helper's: every refusal speaks of its caller's paths.
const qvFS::InstallerNames kCallers[] = {
    {"the update folder", "the installer"},
    {"the tunnel helper's folder", "the tunnel helper"},
};

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

TEST(OwnershipCheck, PathsThatAreNotAbsoluteAreRefusedBeforeTheDiskIsRead) {
    for (const qvFS::InstallerNames& names : kCallers) {
        SCOPED_TRACE(names.folder);
        fs::path resolved;
        EXPECT_EQ(qvFS::installerRefusal("/usr/bin/true", "", names, resolved), names.folder + " is not an absolute path");
        EXPECT_EQ(qvFS::installerRefusal("/usr/bin/true", "relative", names, resolved),
                  names.folder + " is not an absolute path");
        EXPECT_EQ(qvFS::installerRefusal("bin/true", "/usr", names, resolved),
                  names.installer + " \"bin/true\" is not an absolute path");
        EXPECT_TRUE(resolved.empty());
    }
}

// Below a folder only root can change: a folder, a sub-folder and a program in it, all root's
// and writable by nobody else; build() makes them anew.
class OwnershipCheckOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_ROOT();
        std::string why;
        const fs::path base = qvTEST::rootOnlyBase(why);
        if (base.empty()) GTEST_SKIP() << why;
        temp = std::make_unique<qvTEST::TempFolder>(base);
        folder = fs::canonical(temp->path()) / "folder";
        sub = folder / "sub";
        program = sub / "program";
        build();
    }
    void build() const {
        fs::remove_all(folder);
        fs::create_directories(sub);
        ::chmod(folder.c_str(), 0755);
        ::chmod(sub.c_str(), 0755);
        std::ofstream(program.string()) << "#!/bin/sh\n";
        ::chmod(program.c_str(), 0755);
    }

    std::unique_ptr<qvTEST::TempFolder> temp;
    fs::path folder, sub, program;
};

TEST_F(OwnershipCheckOnDisk, EachWayAProgramIsRefusedNamesWhatFailed) {
    using Names = qvFS::InstallerNames;
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* asked;        // the program asked for, below the folder
        const char* belowFolder;  // the folder it must lie below, below the folder ("" for the folder itself)
        std::function<std::string(const Names&)> refusal;  // empty: it may run
    };
    const fs::path absent = folder / "absent";
    const auto none = [](const Names&) { return std::string(); };
    const Case cases[] = {
        {"root's alone", [] {}, "sub/program", "", none},
        {"a link to a program below the folder", [&] { fs::create_symlink("sub/program", folder / "link"); }, "link",
         "", none},
        {"the folder cannot be resolved", [] {}, "absent/program", "absent",
         [&](const Names& n) { return n.folder + " " + quoted(absent) + " cannot be resolved"; }},
        {"the program cannot be resolved", [&] { fs::remove(program); }, "sub/program", "",
         [&](const Names& n) { return n.installer + " " + quoted(program) + " cannot be resolved"; }},
        {"the folder itself", [] {}, ".", "",
         [&](const Names& n) { return n.installer + " " + quoted(folder) + " is not below " + n.folder + " " + quoted(folder); }},
        {"a link leading out of the folder", [&] { fs::create_symlink("/bin/sh", folder / "link"); }, "link", "",
         [&](const Names& n) {
             return n.installer + " " + quoted(fs::canonical("/bin/sh")) + " is not below " + n.folder + " " + quoted(folder);
         }},
        {"a folder in the program's place",
         [&] {
             fs::remove(program);
             fs::create_directory(program);
         },
         "sub/program", "", [&](const Names& n) { return n.installer + " " + quoted(program) + " is not a regular file"; }},
        {"the program a user's", [&] { ASSERT_EQ(::chown(program.c_str(), kNobody, 0), 0); }, "sub/program", "",
         [&](const Names& n) { return n.installer + " " + quoted(program) + " is not owned by root"; }},
        {"the program writable by its group", [&] { ::chmod(program.c_str(), 0775); }, "sub/program", "",
         [&](const Names& n) { return n.installer + " " + quoted(program) + " is writable by its group or by others"; }},
        {"a folder above writable by others", [&] { ::chmod(sub.c_str(), 0757); }, "sub/program", "",
         [&](const Names& n) {
             return quoted(sub) + ", a folder above " + n.installer + ", is writable by its group or by others";
         }},
        {"a folder above a user's", [&] { ASSERT_EQ(::chown(folder.c_str(), kNobody, 0), 0); }, "sub/program", "",
         [&](const Names& n) { return quoted(folder) + ", a folder above " + n.installer + ", is not owned by root"; }},
    };
    for (const Names& names : kCallers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(names.installer + ": " + c.name);
            build();
            c.change();
            const fs::path asked = std::string(c.asked) == "." ? folder : folder / c.asked;
            const fs::path below = *c.belowFolder == '\0' ? folder : folder / c.belowFolder;
            fs::path resolved;
            const std::string expected = c.refusal(names);
            EXPECT_EQ(qvFS::installerRefusal(asked, below, names, resolved), expected);
            if (expected.empty()) {
                EXPECT_EQ(resolved, program) << "what must be launched is the canonical path";
            }
        }
    }
}

// What root reads or runs from an installation: a folder or a file, and every folder above it.
TEST_F(OwnershipCheckOnDisk, TheRootOnlyCheckNamesTheEntryAsItsCallerDoes) {
    EXPECT_EQ(qvFS::rootOnlyRefusal(folder / "sub", true, "the program folder"), "");
    EXPECT_EQ(qvFS::rootOnlyRefusal(program, false, "the service program"), "");
    EXPECT_EQ(qvFS::rootOnlyRefusal(program, true, "the program folder"),
              "the program folder " + quoted(program) + " is not a folder");
    EXPECT_EQ(qvFS::rootOnlyRefusal(folder / "sub", false, "the service program"),
              "the service program " + quoted(folder / "sub") + " is not a regular file");
    EXPECT_EQ(qvFS::rootOnlyRefusal(folder / "absent", true, "the configuration folder"),
              "the configuration folder " + quoted(folder / "absent") + " cannot be examined: No such file or directory");
    ::chmod(folder.c_str(), 0775);
    EXPECT_EQ(qvFS::rootOnlyRefusal(program, false, "OpenVPN's client template"),
              quoted(folder) + ", a folder above OpenVPN's client template, is writable by its group or by others");
}

}  // namespace
