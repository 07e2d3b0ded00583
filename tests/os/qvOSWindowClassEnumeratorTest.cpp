#include <gtest/gtest.h>

#include "qvOSWindowClassEnumerator.h"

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

TEST(WindowClassEnumerator, RecordsClassesOfViewableWindowsOnly) {
    auto source = std::make_shared<FakeWindows>();
    source->windows = {{10, true, "qBittorrent"}, {11, false, "Deluge"},  // hidden never counts
                       {12, true, ""},                                   // no class: nothing
                       {0, true, "Vuze"}};                               // no owner named
    WindowClassEnumerator windows(source);
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"Vuze", "qBittorrent"}), windows.names());
    EXPECT_TRUE(windows.containsAny({"Deluge", "qBittorrent"}));
    EXPECT_FALSE(windows.containsAny({"Deluge", "qbittorrent"}));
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

}  // namespace

// Against a real X server: a private Xvfb on a free display, one shown and one hidden window.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

extern char** environ;

namespace {

class PrivateXServer {
public:
    PrivateXServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[32] = {};
        size_t got = 0;
        ssize_t n = 0;
        // Xvfb writes its display number and a line feed once it accepts clients.
        while (got < sizeof(number) - 1 && (n = read(fds[0], number + got, sizeof(number) - 1 - got)) > 0) {
            got += static_cast<size_t>(n);
            if (std::memchr(number, '\n', got) != nullptr) break;
        }
        close(fds[0]);
        if (got > 0 && pid_ != 0) display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    ~PrivateXServer() {
        if (pid_ != 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

xcb_window_t makeWindow(xcb_connection_t* c, xcb_screen_t* screen, const std::string& wmClass, bool show) {
    const xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.data());
    if (show) xcb_map_window(c, id);
    return id;
}

TEST(WindowSource, ReadsShownWindowClassesFromARealXServer) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "needs Xvfb (package xvfb) to start a private X server";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(0, xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    makeWindow(c, screen, std::string("qbittorrent\0qBittorrent\0", 24), true);
    makeWindow(c, screen, std::string("deluge\0Deluge\0", 14), false);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has it all

    WindowClassEnumerator windows(qvOS::systemWindowSource(server.display()));
    windows.refresh();
    EXPECT_TRUE(windows.containsAny({"qBittorrent"}));
    EXPECT_FALSE(windows.containsAny({"Deluge"}));
    EXPECT_FALSE(windows.containsAny({"qbittorrent"}));  // the instance part is not the class
    xcb_disconnect(c);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply->atom;
    free(reply);
    return value;
}

// What a window manager writes on a window it manages (ICCCM: 1 Normal, 3 Iconic, 0 Withdrawn).
void setWmState(xcb_connection_t* c, xcb_window_t window, uint32_t state) {
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    const uint32_t value[] = {state, XCB_WINDOW_NONE};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, value);
}

// A minimised window (unmapped, WM_STATE Iconic) still counts, as does one on another workspace
// (unmapped, in the window manager's client list); a withdrawn one does not.
TEST(WindowSource, MinimisedWindowsCountOnARealXServer) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "needs Xvfb (package xvfb) to start a private X server";
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(0, xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t iconic = makeWindow(c, screen, std::string("utorrent\0\xB5Torrent4823DF041B09\0", 30), false);
    setWmState(c, iconic, 3);
    const xcb_window_t withdrawn = makeWindow(c, screen, std::string("deluge\0Deluge\0", 14), false);
    setWmState(c, withdrawn, 0);
    const xcb_window_t shown = makeWindow(c, screen, std::string("tixati\0ewindow384244304\0", 24), true);
    setWmState(c, shown, 1);
    // A reparenting window manager without a client list: the managed window sits in a frame.
    const xcb_window_t frame = makeWindow(c, screen, std::string(), true);
    const xcb_window_t framed = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, framed, frame, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const std::string framedClass("bt\0BT4823DF041B09\0", 18);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, framed, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(framedClass.size()), framedClass.data());
    setWmState(c, framed, 3);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    WindowClassEnumerator windows(qvOS::systemWindowSource(server.display()));
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"BT4823DF041B09", "ewindow384244304", "\xB5Torrent4823DF041B09"}),
              windows.names());

    // With a client list, every window in it counts, mapped or not; nothing else does.
    const xcb_window_t elsewhere = makeWindow(c, screen, std::string("q\0qBittorrent\0", 14), false);
    const xcb_window_t list[] = {elsewhere, iconic};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2,
                        list);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    windows.refresh();
    EXPECT_EQ((WindowClassEnumerator::NameSet{"qBittorrent", "\xB5Torrent4823DF041B09"}), windows.names());
    xcb_disconnect(c);
}

}  // namespace
