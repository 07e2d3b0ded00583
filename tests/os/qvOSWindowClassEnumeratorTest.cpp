#include <gtest/gtest.h>

#include "qvOSWindowClassEnumerator.h"
#include "qvTESTPrivateXServer.h"

namespace {

using qvOS::TopLevelWindow;
using qvOS::WindowClassEnumerator;

struct FakeWindows : qvOS::WindowSource {
    bool readable = true;
    std::vector<TopLevelWindow> windows;
    bool topLevelWindows(std::vector<TopLevelWindow>& out) const override {
        if (!readable) return false;
        out = windows;
        return true;
    }
};

TEST(WindowClassEnumerator, RecordsClassesOfPresentWindowsOnly) {
    auto source = std::make_shared<FakeWindows>();
    source->windows = {{10, true, "qBittorrent"}, {11, false, "Deluge"},  // hidden never counts
                       {12, true, ""},                                   // no class: nothing
                       {0, true, "Vuze"}};                               // no owner named
    WindowClassEnumerator windows(source);
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"Vuze", "qBittorrent"}), windows.names());
    EXPECT_TRUE(windows.containsAny({"Deluge", "qBittorrent"}));
    EXPECT_TRUE(windows.containsAny({"qbittorrent.exe"}));  // a program's name is its class here
    EXPECT_FALSE(windows.containsAny({"Deluge", "deluge.exe"}));
    EXPECT_EQ("Vuze", windows.firstFound({"qBittorrent", "Vuze"}));
    EXPECT_EQ("", windows.firstFound({}));
    EXPECT_FALSE(windows.containsAny({}));
}

TEST(WindowClassEnumerator, TakesAtMost1024WindowsOfOneProcess) {
    auto source = std::make_shared<FakeWindows>();
    for (int i = 0; i < 1030; ++i) source->windows.push_back({77, true, "w" + std::to_string(i)});
    source->windows.push_back({78, true, "other"});
    WindowClassEnumerator windows(source);
    windows.refresh();
    EXPECT_EQ(1025u, windows.names().size());
    EXPECT_TRUE(windows.containsAny({"w1023"}));
    EXPECT_FALSE(windows.containsAny({"w1024"}));
    EXPECT_TRUE(windows.containsAny({"other"}));
}

TEST(WindowClassEnumerator, UnreadableWindowsKeepThePreviousNames) {
    auto source = std::make_shared<FakeWindows>();
    source->windows = {{1, true, "Tixati"}};
    WindowClassEnumerator windows(source);
    windows.refresh();
    source->readable = false;
    windows.refresh();
    EXPECT_TRUE(windows.containsAny({"Tixati"}));
    windows.clear();
    EXPECT_FALSE(windows.containsAny({"Tixati"}));
}

TEST(WindowSource, NoDisplayMeansNoWindows) {
    std::vector<TopLevelWindow> found{{1, true, "x"}};
    EXPECT_TRUE(qvOS::systemWindowSource(":987654")->topLevelWindows(found));
    EXPECT_TRUE(found.empty());
}

// Against a real X server: a private Xvfb on a free display.
TEST(WindowSource, ReadsShownWindowClassesFromARealXServer) {
    qvTEST::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << qvTEST::PrivateXServer::kSkipReason;
    qvTEST::XClient x(server.display());
    ASSERT_TRUE(x.ok());
    x.makeWindow("qbt-main", "qBittorrent", true);
    x.makeWindow("deluge", "Deluge", false);  // never mapped, no window manager state
    x.sync();

    WindowClassEnumerator windows(qvOS::systemWindowSource(server.display()));
    windows.refresh();
    EXPECT_TRUE(windows.containsAny({"qBittorrent"}));
    EXPECT_FALSE(windows.containsAny({"Deluge"}));
    EXPECT_FALSE(windows.containsAny({"qbt-main"}));  // the instance part is not the class
}

// A minimised window (unmapped, WM_STATE Iconic) still counts, as does one on another workspace
// (unmapped, in the window manager's client list); a withdrawn one does not.
TEST(WindowSource, MinimisedWindowsCountOnARealXServer) {
    using qvTEST::XClient;
    qvTEST::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << qvTEST::PrivateXServer::kSkipReason;
    XClient x(server.display());
    ASSERT_TRUE(x.ok());
    const uint32_t iconic = x.makeWindow("utorrent", "\xB5Torrent4823DF041B09", false);
    x.setWmState(iconic, XClient::kIconic);
    x.setWmState(x.makeWindow("deluge", "Deluge", false), XClient::kWithdrawn);
    x.setWmState(x.makeWindow("tixati", "ewindow384244304", true), XClient::kNormal);
    // A reparenting window manager without a client list: the managed window sits in a frame.
    const uint32_t frame = x.makeWindow("", "", true);
    x.setWmState(x.makeWindow("bt", "BT4823DF041B09", false, frame), XClient::kIconic);
    x.sync();

    WindowClassEnumerator windows(qvOS::systemWindowSource(server.display()));
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"BT4823DF041B09", "ewindow384244304", "\xB5Torrent4823DF041B09"}),
              windows.names());

    // With a client list, every window in it counts, mapped or not; nothing else does.
    x.setClientList({x.makeWindow("q", "qBittorrent", false), iconic});
    x.sync();
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"qBittorrent", "\xB5Torrent4823DF041B09"}), windows.names());
}

}  // namespace
