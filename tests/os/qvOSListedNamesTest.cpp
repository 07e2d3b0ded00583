// The torrent-client lists name Windows programs; these are the Linux names that count as them,
// asked of both enumerators (a running program, a window's class).
#include "qvOSListedNames.h"

#include <gtest/gtest.h>

#include <map>

#include "qvOSProcessEnumerator.h"
#include "qvOSWindowClassEnumerator.h"

namespace {

struct OneProcess : qvOS::ProcessSource {
    std::string name;
    bool processIds(std::vector<uint32_t>& ids) const override {
        ids = {7};
        return true;
    }
    std::string programName(uint32_t) const override { return name; }
};

struct OneWindow : qvOS::WindowSource {
    std::string className;
    bool topLevelWindows(std::vector<qvOS::TopLevelWindow>& windows) const override {
        windows = {{7, true, className}};
        return true;
    }
};

TEST(ListedNames, ALinuxProgramOrWindowMatchesTheListedWindowsName) {
    const struct {
        const char* here;    // the program's name or the window's class
        const char* listed;  // as a list names it
        bool matches;
    } cases[] = {
        {"qbittorrent", "qbittorrent.exe", true},
        {"qBittorrent", "qbittorrent.exe", true},  // any letter case
        {"QBITTORRENT", "qBittorrent.EXE", true},
        {"qbittorrent-nox", "qbittorrent.exe", true},  // the same client's Linux program
        {"qbittorrent-nox", "qbittorrent", true},      // listed without ".exe"
        {"qbittorrent.exe", "qbittorrent.exe", true},  // the Windows name itself
        {"aria2c", "aria2c.exe", true},
        {"transmission-gtk", "transmission-qt.exe", true},
        {"transmission-daemon", "transmission-qt.exe", true},
        {"Transmission-qt", "transmission-qt.exe", true},
        {"deluged", "deluge.exe", true},
        {"deluge-gtk", "deluge.exe", true},
        {"Deluge", "deluge.exe", true},
        {"utserver", "uTorrent.exe", true},
        {"\xB5torrent", "\xB5Torrent.exe", true},  // the single byte stays, the letters fold
        {"Deluge", "deluged", true},  // a served list's Linux name counts as its client's other names
        {"deluge", "deluged", true},
        {"deluge-gtk", "deluge-web", true},
        {"qBittorrent", "qbittorrent-nox", true},
        {"transmission-gtk", "Transmission-Daemon", true},
        {"utorrent", "utserver", true},
        {"qbittorrent2", "qbittorrent.exe", false},  // only whole names
        {"qbittorrent.exe.2", "qbittorrent.exe", false},
        {"nox", "qbittorrent.exe", false},
        {"transmission-gtk", "deluge.exe", false},  // a Linux name counts only for its own client
        {"qbittorrent-nox", "transmission-qt.exe", false},
        {"utserver", "utorrentie.exe", false},
        {"deluged", "transmission-daemon", false},
        {"qbittorrent-nox", "deluged", false},
        {"\xC2\xB5torrent", "\xB5Torrent.exe", false},  // the UTF-8 spelling is another name
        {"exe", ".exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.here) + " / " + c.listed);
        auto process = std::make_shared<OneProcess>();
        process->name = c.here;
        qvOS::ProcessEnumerator processes(process);
        processes.refresh();
        EXPECT_EQ(processes.isAnyRunning({c.listed}), c.matches);
        EXPECT_EQ(processes.firstRunning({c.listed}), c.matches ? c.listed : "") << "the name as listed";

        auto window = std::make_shared<OneWindow>();
        window->className = c.here;
        qvOS::WindowClassEnumerator windows(window);
        windows.refresh();
        EXPECT_EQ(windows.containsAny({c.listed}), c.matches);
        EXPECT_EQ(windows.firstFound({c.listed}), c.matches ? c.listed : "");
    }
}

TEST(ListedNames, TheFirstListedNameInTheSetsOrderWins) {
    const std::set<std::string> recorded{"qbittorrent-nox", "utserver", "bash"};
    const std::set<std::string> listed{"uTorrent.exe", "deluge.exe", "qbittorrent.exe"};
    const auto found = qvOS::firstRecorded(recorded, listed);
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(*found, "qbittorrent.exe");  // "q" sorts before "u"
    EXPECT_EQ(qvOS::firstRecorded({"bash"}, listed), listed.end());
    const std::set<std::string> none;
    EXPECT_EQ(qvOS::firstRecorded(recorded, none), none.end());
}

TEST(ListedNames, ComparableFormsAndTheLinuxNamesOfAClient) {
    EXPECT_EQ(qvOS::comparableName("Yet Another u Torrent.EXE"), "yet another u torrent");
    EXPECT_EQ(qvOS::comparableName("TORREN~1.exe"), "torren~1");
    EXPECT_EQ(qvOS::comparableName(".exe"), ".exe");
    EXPECT_EQ(qvOS::comparableName("bash"), "bash");
    EXPECT_EQ(qvOS::namesOnThisSystem("Transmission-Qt.exe"),
              (std::vector<std::string>{"transmission-qt", "transmission-gtk", "transmission-daemon",
                                        "transmission-cli"}));
    EXPECT_EQ(qvOS::namesOnThisSystem("Deluged"),
              (std::vector<std::string>{"deluged", "deluge", "deluge-gtk", "deluge-console", "deluge-web"}));
    EXPECT_EQ(qvOS::namesOnThisSystem("tixati.exe"), std::vector<std::string>{"tixati"});
}

}  // namespace
