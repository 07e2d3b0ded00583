#pragma once
// qvOS::WindowSource: the top-level windows of the desktop session as the window-class
// enumerator sees them, behind a narrow interface so tests can hand in windows of their own.
//
// The system source talks to the X server named by $DISPLAY through xcb. The top-level
// windows are the window manager's client list (_NET_CLIENT_LIST of each screen's root) when
// a window manager publishes one, else the children of each root. For each window it reports
// whether it is viewable (mapped, with all its ancestors mapped), the class part of its
// WM_CLASS property and its owner's process id (_NET_WM_PID, 0 when the window gives none).
//
// Stateless; each call opens and closes its own connection; any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvOS {

struct TopLevelWindow {
    uint32_t owner = 0;      // the owning process, 0 when unknown
    bool viewable = false;   // shown on screen (hidden and unmapped windows are not)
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
