#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <map>

#include "qvOSProcessEnumerator.h"
#include "qvTESTTempFolder.h"

extern char** environ;

namespace {

using qvOS::ProcessEnumerator;

// A process table of the test's making.
struct FakeProcesses : qvOS::ProcessSource {
    bool readable = true;
    std::vector<uint32_t> ids;
    std::map<uint32_t, std::string> names;  // absent: unreadable

    bool processIds(std::vector<uint32_t>& out) const override {
        if (!readable) return false;
        out = ids;
        return true;
    }
    std::string programName(uint32_t id) const override {
        auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    }
};

TEST(ProcessEnumerator, RecordsNamesOfTheTableAndAnswersForListedNames) {
    auto table = std::make_shared<FakeProcesses>();
    table->ids = {0, 1, 7, 9, 12};
    table->names = {{0, "idle"}, {1, "systemd"}, {7, "qbittorrent"}, {9, "Transmission"}};
    ProcessEnumerator processes(table);
    processes.refresh();

    // id 0 is never examined; id 12 cannot be read and becomes the placeholder.
    EXPECT_EQ((ProcessEnumerator::NameSet{"<unknown>", "Transmission", "qbittorrent", "systemd"}),
              processes.names());
    EXPECT_TRUE(processes.isAnyRunning({"deluge", "qbittorrent"}));
    EXPECT_TRUE(processes.isAnyRunning({"QBittorrent.exe"}));  // as listed: a Windows name
    EXPECT_FALSE(processes.isAnyRunning({"deluge.exe", "transmission-qt.exe"}));
    // Two listed programs run: the one first in the set's byte order wins, as listed ("T"
    // sorts before "q").
    EXPECT_EQ("Transmission.exe", processes.firstRunning({"qbittorrent.exe", "Transmission.exe"}));
    EXPECT_EQ("<unknown>", processes.firstRunning({"<unknown>", "zzz"}));
    EXPECT_FALSE(processes.isAnyRunning({}));
    EXPECT_EQ("", processes.firstRunning({}));
    EXPECT_EQ("", processes.firstRunning({"deluge"}));

    processes.clear();
    EXPECT_FALSE(processes.isAnyRunning({"systemd"}));
}

// A busy machine: /proc lists ids in ascending order, so a client started late has one of the
// highest. Every process is looked at, however many there are (a /proc of the test's making
// with 1100 processes, read by the real source).
TEST(ProcessEnumerator, ExaminesEveryProcessOfABusyMachine) {
    qvTEST::TempFolder proc;
    const uint32_t kProcesses = 1100;
    for (uint32_t id = 1; id <= kProcesses; ++id) {
        const boost::filesystem::path folder = proc.path() / std::to_string(id);
        boost::filesystem::create_directories(folder);
        const std::string program = id == kProcesses ? "qbittorrent" : "worker" + std::to_string(id);
        boost::filesystem::create_symlink("/usr/bin/" + program, folder / "exe");
    }
    ProcessEnumerator processes(qvOS::systemProcessSource(proc.path().string()));
    processes.refresh();
    EXPECT_EQ(kProcesses, processes.names().size());
    EXPECT_TRUE(processes.isAnyRunning({"worker1"}));
    EXPECT_TRUE(processes.isAnyRunning({"qbittorrent"})) << "the newest process";
}

TEST(ProcessEnumerator, UnreadableTableKeepsThePreviousNames) {
    auto table = std::make_shared<FakeProcesses>();
    table->ids = {5};
    table->names = {{5, "deluge"}};
    ProcessEnumerator processes(table);
    processes.refresh();
    table->readable = false;
    processes.refresh();
    EXPECT_TRUE(processes.isAnyRunning({"deluge"}));
    processes.clear();
    processes.refresh();
    EXPECT_TRUE(processes.names().empty());
}

TEST(ProcessEnumerator, SeesARealChildByItsProgramName) {
    // A copy of sleep under a name nothing else on the machine has.
    qvTEST::TempFolder temp;
    const std::string name = "qvProbe" + std::to_string(getpid());
    const boost::filesystem::path program = temp.path() / name;
    boost::filesystem::copy_file("/bin/sleep", program);
    boost::filesystem::permissions(program, boost::filesystem::owner_all);

    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ));

    ProcessEnumerator processes;
    bool seen = false;
    for (int attempt = 0; attempt < 200 && !seen; ++attempt) {  // until the exec has happened
        processes.clear();
        processes.refresh();
        seen = processes.isAnyRunning({name});
        if (!seen) usleep(5000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(name, processes.firstRunning({name, "zz-not-running"}));

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    processes.clear();
    processes.refresh();
    EXPECT_FALSE(processes.isAnyRunning({name}));
}

TEST(ProcessSource, ReadsProgramNamesFromAProcTree) {
    // /proc of the test's making: a deleted program keeps its name, a missing link reads empty.
    qvTEST::TempFolder proc;
    boost::filesystem::create_directories(proc.path() / "42");
    boost::filesystem::create_directories(proc.path() / "43");
    boost::filesystem::create_directories(proc.path() / "44");
    boost::filesystem::create_directories(proc.path() / "self");
    boost::filesystem::create_symlink("/usr/bin/deluge (deleted)", proc.path() / "42" / "exe");
    boost::filesystem::create_symlink("/opt/x/qbittorrent", proc.path() / "43" / "exe");
    auto source = qvOS::systemProcessSource(proc.path().string());

    std::vector<uint32_t> ids;
    ASSERT_TRUE(source->processIds(ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<uint32_t>{42, 43, 44}), ids);
    EXPECT_EQ("deluge", source->programName(42));
    EXPECT_EQ("qbittorrent", source->programName(43));
    EXPECT_EQ("", source->programName(44));
    EXPECT_FALSE(qvOS::systemProcessSource((proc.path() / "missing").string())->processIds(ids));
}

}  // namespace
