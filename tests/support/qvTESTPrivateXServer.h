#pragma once
// A private X server for one test (Xvfb on a free display, ended with the object), and a small
// X client that makes the windows a desktop would have: shown, minimised, withdrawn, framed,
// in the window manager's client list. Tests without Xvfb skip ("needs Xvfb (package xvfb)").
//
//     qvTEST::PrivateXServer server;
//     if (server.display().empty()) GTEST_SKIP() << qvTEST::PrivateXServer::kSkipReason;
//     qvTEST::XClient x(server.display());
//     x.setWmState(x.makeWindow("tixati", "ewindow384244304", false), qvTEST::XClient::kIconic);
//     x.sync();
//
// One thread uses both.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace qvTEST {

class PrivateXServer {
public:
    static constexpr char kSkipReason[] = "needs Xvfb (package xvfb) to start a private X server";

    // screen: Xvfb's "<width>x<height>x<depth>" of screen 0.
    explicit PrivateXServer(const std::string& screen = "320x240x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<n>", or empty when the server could not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

class XClient {
public:
    // ICCCM WM_STATE values, as a window manager writes them.
    static constexpr uint32_t kWithdrawn = 0;
    static constexpr uint32_t kNormal = 1;
    static constexpr uint32_t kIconic = 3;

    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const;
    // A 50 x 50 window with WM_CLASS "<instance>\0<className>\0" (no WM_CLASS when both are
    // empty), below the root or the given parent, mapped when shown.
    uint32_t makeWindow(const std::string& instance, const std::string& className, bool shown, uint32_t parent = 0);
    void setWmState(uint32_t window, uint32_t state);
    // The root's _NET_CLIENT_LIST, as a window manager publishes it.
    void setClientList(const std::vector<uint32_t>& windows);
    // Asks a client's top-level window to close, as a window manager's close control does (the
    // ICCCM WM_DELETE_WINDOW message).
    void askToClose(uint32_t window);
    // Returns once the server has handled everything sent.
    void sync();

    // The windows a process made (by their _NET_WM_PID), anywhere in the tree, with their place
    // on the screen: a window whose parent is not the root was embedded by another client (a
    // tray icon docked in a notification area).
    struct ProcessWindow {
        uint32_t window;
        bool topLevel;  // a child of the root
        int x, y;       // on the root
        int width, height;
        bool viewable;  // mapped, and every window above it too: shown on the screen
    };
    std::vector<ProcessWindow> windowsOfProcess(pid_t pid);
    // The windows shown on the root (mapped children of the root), bottom first: the X stacking
    // order, the last one on top. Without a window manager it is the whole truth of what covers what.
    std::vector<uint32_t> stackingOrder();
    // True when some client owns the selection (a notification area owns "_NET_SYSTEM_TRAY_S0").
    bool selectionOwned(const char* selection);

private:
    uint32_t atom(const char* name);
    void collect(uint32_t parent, uint32_t root, uint32_t pidAtom, pid_t pid, std::vector<ProcessWindow>& out);
    xcb_connection_t* c_;
};

}  // namespace qvTEST
