#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <map>

#include "qvOSProcessEnumerator.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"
#include "qvTESTTempFolder.h"

extern char** environ;

namespace {

using qvOS::ProcessEnumerator;

// A process table of the test's making.
struct FakeProcesses : qvOS::ProcessSource {
    bool readable = true;
    std::vector<uint32_t> ids;
    std::map<uint32_t, std::string> names;         // absent: unreadable
    std::map<uint32_t, std::string> commandLines;  // likewise
    std::map<uint32_t, std::string> commands;      // likewise

    bool processIds(std::vector<uint32_t>& out) const override {
        if (!readable) return false;
        out = ids;
        return true;
    }
    std::string programName(uint32_t id) const override { return find(names, id); }
    std::string commandLineName(uint32_t id) const override { return find(commandLines, id); }
    std::string commandName(uint32_t id) const override { return find(commands, id); }

    static std::string find(const std::map<uint32_t, std::string>& table, uint32_t id) {
        auto it = table.find(id);
        return it == table.end() ? std::string() : it->second;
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

// Every process counts by all of its names that can be read: its program (the user's own
// processes only), its command line's name and its command name. A command name of 15 bytes may
// be a longer name cut by the kernel, and then counts as the listed Linux names it begins.
TEST(ProcessEnumerator, AProcessIsKnownByItsProgramCommandLineAndCommandName) {
    const struct {
        const char* name;
        const char* program;      // "" when it cannot be read
        const char* commandLine;  // the command line's name, "" when none
        const char* command;      // the command name, "" when unreadable
        const char* listed;
        bool found;
    } cases[] = {
        {"the command line's name", "", "qbittorrent-nox", "qbittorrent-nox", "qbittorrent.exe", true},
        {"the command line's whole name, the command name cut", "", "transmission-daemon", "transmission-da",
         "transmission-qt.exe", true},
        {"no command line (a zombie): the cut command name", "", "", "transmission-da", "transmission-qt.exe", true},
        {"a rewritten command line: the cut command name", "", "worker", "transmission-da", "transmission-qt.exe",
         true},
        {"a cut command name in another letter case", "", "", "Transmission-DA", "transmission-qt.exe", true},
        {"a command name of 15 bytes is also a whole name", "", "", "qbittorrent-nox", "qbittorrent.exe", true},
        {"an interpreter's script by its command name", "", "python3", "deluged", "deluge.exe", true},
        {"a served Linux name, cut", "", "", "transmission-da", "transmission-daemon", true},
        {"the command line names the program in full: no cut match", "", "transmission-daemonx", "transmission-da",
         "transmission-qt.exe", false},
        {"a shorter command name is whole", "", "", "transmission-d", "transmission-qt.exe", false},
        {"a cut name matches only the names it begins", "", "", "transmission-dz", "transmission-qt.exe", false},
        {"a listed name shorter than the cut name", "", "", "aria2c-helper-x", "aria2c.exe", false},
        {"the user's own interpreter's script by its command name", "python3.11", "python3", "deluged", "deluge.exe",
         true},
        {"the user's own program by its rewritten command line", "python3.11", "deluge-web", "python3", "deluge.exe",
         true},
        {"a readable program names itself in full: no cut match", "transmission-daemonx", "", "transmission-da",
         "transmission-qt.exe", false},
        {"a readable program with no other name", "bash", "bash", "bash", "qbittorrent.exe", false},
        {"nothing readable", "", "", "", "qbittorrent.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = std::make_shared<FakeProcesses>();
        table->ids = {7};
        if (*c.program != '\0') table->names[7] = c.program;
        if (*c.commandLine != '\0') table->commandLines[7] = c.commandLine;
        if (*c.command != '\0') table->commands[7] = c.command;
        ProcessEnumerator processes(table);
        processes.refresh();
        EXPECT_EQ(processes.isAnyRunning({c.listed}), c.found);
        EXPECT_EQ(processes.firstRunning({c.listed, "zz-none"}), c.found ? c.listed : "");
    }
    auto table = std::make_shared<FakeProcesses>();
    table->ids = {7, 8, 9, 10};
    table->names = {{10, "python3.11"}};
    table->commandLines = {{7, "python3"}, {8, "transmission-daemon"}, {10, "python3"}};
    table->commands = {{7, "deluged"}, {8, "transmission-da"}, {10, "deluge-web"}};
    ProcessEnumerator processes(table);
    processes.refresh();
    EXPECT_EQ((ProcessEnumerator::NameSet{"<unknown>", "deluge-web", "deluged", "python3", "python3.11",
                                          "transmission-daemon"}),
              processes.names());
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
    // Until the exec has happened.
    EXPECT_TRUE(qvTEST::eventually(
        [&] {
            processes.clear();
            processes.refresh();
            return processes.isAnyRunning({name});
        },
        std::chrono::minutes(2), std::chrono::milliseconds(5)));
    EXPECT_EQ(name, processes.firstRunning({name, "zz-not-running"}));

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    processes.clear();
    processes.refresh();
    EXPECT_FALSE(processes.isAnyRunning({name}));
}

// What root reads of a process's command name ("" when it is gone).
std::string commandNameOf(pid_t pid) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

// A torrent daemon, looked for by the desktop's user as the check runs (the probe, through
// setpriv), against real processes: copies of sleep under the clients' names, and a Python
// script as Deluge's daemon is one. Under its own service account, a daemon's program cannot be
// read by the desktop's user (neither may inspect the other's processes); the user's own can,
// and then names the interpreter or a copy under another name, while the command line or the
// command name names the daemon.
TEST(ProcessEnumerator, AnOrdinaryUserFindsTheDaemonsOfAnotherUserAndItsOwn) {
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser service;
    if (!service.made()) GTEST_SKIP() << service.why();
    qvTEST::SystemUser desktop(service, "d");
    if (!desktop.made()) GTEST_SKIP() << desktop.why();
    const qvTEST::ReachableFolder reachable;
    if (!reachable.made()) GTEST_SKIP() << reachable.why();
    const std::string probe = reachable.copyFromBuild("tests/bin/qvOSProcessProbe").string();
    const std::string own = "qv" + std::to_string(getpid()) + "-torrent-daemon";  // no other program's name
    const std::string pythonDaemon = "#!/usr/bin/python3\nimport time\ntime.sleep(60)\n";
    const struct {
        std::string name;
        bool ownedByDesktop;  // the desktop's user runs it, else the service account
        std::string file;     // the program's (or script's) file name
        std::string script;   // the script's text; empty: a copy of sleep
        std::string argv0;    // the command line's first argument, when not the file's path
        std::string listed;
        bool found;
    } cases[] = {
        {"qBittorrent without a desktop", false, "qbittorrent-nox", "", "", "qbittorrent.exe", true},
        {"Transmission's daemon, its command name cut", false, "transmission-daemon", "", "", "transmission-qt.exe",
         true},
        {"a rewritten command line: the cut command name", false, own, "", "worker", own + ".exe", true},
        {"the command line names a longer program", false, own + "x", "", "", own + ".exe", false},
        {"the user's own Deluge daemon, python3 running its script", true, "deluged", pythonDaemon, "", "deluge.exe",
         true},
        {"the user's own program under another name, the daemon's command line", true, own + "-copy", "",
         "deluge-web", "deluge.exe", true},
        {"the user's own program names a longer program", true, own + "x", "", "", own + ".exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program;
        if (c.script.empty()) {
            program = reachable.copy("/bin/sleep", c.file).string();
        } else {
            program = (reachable.path() / c.file).string();
            std::ofstream(program) << c.script;
            boost::filesystem::permissions(program, boost::filesystem::perms(0755));
        }
        const std::vector<std::string> run = c.argv0.empty()
                                                 ? std::vector<std::string>{program, "60"}
                                                 : std::vector<std::string>{"bash", "-c", "exec -a \"$1\" \"$0\" 60",
                                                                            program, c.argv0};
        const qvTEST::SystemUser& owner = c.ownedByDesktop ? desktop : service;
        qvTEST::ChildProcess daemon;
        ASSERT_TRUE(daemon.start(owner.command(run))) << daemon.error();
        const std::string command = c.file.substr(0, qvOS::kCommandNameLength);
        ASSERT_TRUE(qvTEST::eventually([&] { return commandNameOf(daemon.pid()) == command; }))
            << "the daemon runs its program";
        const std::string link = "/proc/" + std::to_string(daemon.pid()) + "/exe";
        std::string target;
        EXPECT_EQ(desktop.run({"readlink", link}, &target) == 0, c.ownedByDesktop)
            << "the desktop's user may read only its own process's " << link << ": " << target;

        std::string output;
        EXPECT_EQ(desktop.run({probe, c.listed}, &output), c.found ? 0 : 1) << output;
        EXPECT_EQ(output, c.found ? c.listed : "");
        daemon.terminate();
    }
}

TEST(ProcessSource, ReadsProgramNamesFromAProcTree) {
    // /proc of the test's making: a deleted program keeps its name, a missing link reads empty.
    qvTEST::TempFolder proc;
    for (const char* id : {"42", "43", "44", "45", "46", "47", "48", "self"})
        boost::filesystem::create_directories(proc.path() / id);
    boost::filesystem::create_symlink("/usr/bin/deluge (deleted)", proc.path() / "42" / "exe");
    boost::filesystem::create_symlink("/opt/x/qbittorrent", proc.path() / "43" / "exe");
    auto write = [&](const char* id, const char* file, const std::string& text) {
        std::ofstream(proc.path() / id / file, std::ios::binary) << text;
    };
    write("45", "cmdline", std::string("/usr/bin/transmission-daemon") + '\0' + "-f" + '\0');
    write("45", "comm", "transmission-da\n");
    write("46", "cmdline", "");  // a kernel thread
    write("46", "comm", "kworker/0:1\n");
    write("47", "cmdline", "qbittorrent-nox: seeding");  // rewritten, one argument
    write("48", "cmdline", std::string(5000, 'x'));      // no end of the first argument in reach
    auto source = qvOS::systemProcessSource(proc.path().string());

    std::vector<uint32_t> ids;
    ASSERT_TRUE(source->processIds(ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<uint32_t>{42, 43, 44, 45, 46, 47, 48}), ids);
    EXPECT_EQ("deluge", source->programName(42));
    EXPECT_EQ("qbittorrent", source->programName(43));
    EXPECT_EQ("", source->programName(44));
    EXPECT_EQ("", source->programName(45));
    EXPECT_EQ("transmission-daemon", source->commandLineName(45));
    EXPECT_EQ("transmission-da", source->commandName(45));
    EXPECT_EQ("", source->commandLineName(46));
    EXPECT_EQ("kworker/0:1", source->commandName(46));
    EXPECT_EQ("qbittorrent-nox: seeding", source->commandLineName(47));
    EXPECT_EQ("", source->commandLineName(48));
    EXPECT_EQ("", source->commandLineName(44));
    EXPECT_EQ("", source->commandName(44));
    EXPECT_FALSE(qvOS::systemProcessSource((proc.path() / "missing").string())->processIds(ids));
}

}  // namespace
