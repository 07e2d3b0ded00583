#pragma once
// qvOS::WindowClassEnumerator: records the class names of the top-level windows the user has in
// the desktop session, for the torrent-client check when no process name matched.
//
// Only present windows count (shown, minimised or on another workspace; see
// qvOSWindowSource.h); a window without a readable class adds nothing; at most
// kMaxWindowsPerProcess windows of one owning process are taken (windows that name no owner
// count as one owner). Names are compared as in qvOS::ProcessEnumerator (qvOSListedNames.h):
// a listed name matches a class without ".exe", in any letter case, and the classes of the
// same client's Linux programs. Without a display the recorded set is empty.
//
// Owned by one caller and used from one thread at a time; no locking.
#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "qvOSListedNames.h"
#include "qvOSWindowSource.h"

namespace qvOS {

inline constexpr size_t kMaxWindowsPerProcess = 1024;

class WindowClassEnumerator {
public:
    using NameSet = std::set<std::string>;

    // Reads the windows of the X server named by $DISPLAY.
    WindowClassEnumerator();
    // Reads the given windows (tests).
    explicit WindowClassEnumerator(std::shared_ptr<const WindowSource> source);

    // Replaces the recorded class names; when the windows cannot be read they stay as they were.
    void refresh();
    void clear();
    const NameSet& names() const { return recorded_.names(); }

    bool containsAny(const NameSet& listed) const;
    // The first of the listed names (in the set's order) that is found, or an empty text.
    std::string firstFound(const NameSet& listed) const;

private:
    std::shared_ptr<const WindowSource> source_;
    RecordedNames recorded_;
};

}  // namespace qvOS
