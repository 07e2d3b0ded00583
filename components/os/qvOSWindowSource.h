#pragma once
// qvOS::WindowSource: the top-level windows of the desktop session as the window-class
// enumerator sees them, behind a narrow interface so tests can hand in windows of their own.
//
// The system source talks to the X server named by $DISPLAY through xcb. A program's window
// counts while the user has it: on screen, minimised or on another workspace (as the desktop's
// own window list shows them); a withdrawn (hidden) window does not. So the top-level windows are:
//   - the window manager's client list (_NET_CLIENT_LIST of each screen's root) when a window
//     manager publishes one: every window in it is present;
//   - otherwise the children of each root, and for a child that carries no WM_STATE (the frame
//     of a window manager that reparents) its own children: a window with WM_STATE is present
//     when its state is Normal or Iconic; a window without WM_STATE (no window manager at all)
//     when it is viewable (mapped, with all its ancestors mapped).
// For each window it reports that, the class part of its WM_CLASS property and its owner's
// process id (_NET_WM_PID, 0 when the window gives none).
//
// Stateless; each call opens and closes its own connection; any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvOS {

struct TopLevelWindow {
    uint32_t owner = 0;      // the owning process, 0 when unknown
    bool present = false;    // the user has it: shown, minimised or on another workspace
    std::string className;   // empty when the window has no readable class
};

class WindowSource {
public:
    virtual ~WindowSource() = default;
    // The top-level windows in the server's order. A session without a display has none
    // (true, empty list); false when the display answered but the windows could not be read.
    virtual bool topLevelWindows(std::vector<TopLevelWindow>& windows) const = 0;
};

// The X server of displayName, or of $DISPLAY when it is empty.
std::shared_ptr<const WindowSource> systemWindowSource(const std::string& displayName = "");

}  // namespace qvOS
