// Top-level windows of the X server through xcb (see qvOSWindowSource.h).
//
// WM_CLASS is two NUL-terminated texts, the instance name then the class name:
//     "qbittorrent\0qBittorrent\0"
// The class name is what the enumerator records, cut at kMaxClassName characters.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvOSWindowSource.h"

namespace qvOS {
namespace {

constexpr size_t kMaxClassName = 255;
// Property reads are in 32-bit units: 1024 bytes cover any sane WM_CLASS.
constexpr uint32_t kClassPropertyUnits = 256;
// At most this many windows are taken from a client list (the property's length is the
// peer's to choose).
constexpr uint32_t kMaxClientListUnits = 65536;

struct Connection {
    xcb_connection_t* c = nullptr;
    explicit Connection(const char* display) : c(xcb_connect(display, nullptr)) {}
    ~Connection() {
        if (c != nullptr) xcb_disconnect(c);
    }
    bool ok() const { return c != nullptr && xcb_connection_has_error(c) == 0; }
};

template <typename Reply>
struct Owned {
    Reply* r;
    explicit Owned(Reply* reply) : r(reply) {}
    ~Owned() { std::free(r); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply.r == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply.r->atom;
}

// The class part of a WM_CLASS value, or an empty text.
std::string classPart(const char* value, size_t length) {
    const void* end = std::memchr(value, '\0', length);
    if (end == nullptr) return std::string();
    const size_t start = static_cast<size_t>(static_cast<const char*>(end) - value) + 1;
    if (start >= length) return std::string();
    std::string name(value + start, length - start);
    name.resize(std::strlen(name.c_str()));
    if (name.size() > kMaxClassName) name.resize(kMaxClassName);
    return name;
}

// ICCCM WM_STATE values.
constexpr uint32_t kWithdrawnState = 0;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;
// Children looked at below one frame of a reparenting window manager.
constexpr uint32_t kMaxFrameChildren = 64;

// A top-level window found, and how its presence is decided.
struct Candidate {
    xcb_window_t id;
    bool listed;  // in the window manager's client list: present whatever its map state
    bool framed;  // below a top-level window without WM_STATE: present only by its WM_STATE
};

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t parent, size_t limit) {
    std::vector<xcb_window_t> windows;
    Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (tree.r != nullptr) {
        const xcb_window_t* ids = xcb_query_tree_children(tree.r);
        const size_t count = std::min<size_t>(limit, static_cast<size_t>(xcb_query_tree_children_length(tree.r)));
        windows.assign(ids, ids + count);
    }
    return windows;
}

// The WM_STATE of a window: true and its state when it carries one.
bool wmState(xcb_connection_t* c, xcb_get_property_cookie_t cookie, uint32_t& state) {
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (reply.r == nullptr || reply.r->format != 32 || reply.r->value_len < 1) return false;
    state = *static_cast<const uint32_t*>(xcb_get_property_value(reply.r));
    return true;
}

std::vector<Candidate> clientList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t listAtom, xcb_atom_t stateAtom) {
    std::vector<Candidate> windows;
    if (listAtom != XCB_ATOM_NONE) {
        Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, listAtom, XCB_ATOM_WINDOW, 0, kMaxClientListUnits), nullptr));
        if (reply.r != nullptr && reply.r->format == 32 && reply.r->value_len > 0) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.r));
            for (uint32_t i = 0; i < reply.r->value_len; ++i) windows.push_back({ids[i], true, false});
            return windows;
        }
    }
    // No client list: the root's children, and the children of those without WM_STATE (frames).
    const std::vector<xcb_window_t> top = children(c, root, kMaxClientListUnits);
    std::vector<xcb_get_property_cookie_t> states;
    for (const xcb_window_t id : top) states.push_back(xcb_get_property(c, 0, id, stateAtom, stateAtom, 0, 1));
    for (size_t i = 0; i < top.size(); ++i) {
        uint32_t state = kWithdrawnState;
        windows.push_back({top[i], false, false});
        if (stateAtom == XCB_ATOM_NONE || wmState(c, states[i], state)) continue;
        for (const xcb_window_t child : children(c, top[i], kMaxFrameChildren)) windows.push_back({child, false, true});
    }
    return windows;
}

class XcbWindowSource : public WindowSource {
public:
    explicit XcbWindowSource(std::string display) : display_(std::move(display)) {}

    bool topLevelWindows(std::vector<TopLevelWindow>& windows) const override {
        windows.clear();
        const char* name = display_.empty() ? std::getenv("DISPLAY") : display_.c_str();
        if (name == nullptr || *name == '\0') return true;
        Connection connection(name);
        if (!connection.ok()) return true;
        xcb_connection_t* c = connection.c;
        const xcb_atom_t listAtom = internAtom(c, "_NET_CLIENT_LIST");
        const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
        const xcb_atom_t stateAtom = internAtom(c, "WM_STATE");

        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem;
             xcb_screen_next(&screen)) {
            const std::vector<Candidate> found = clientList(c, screen.data->root, listAtom, stateAtom);
            // Send every request first, then collect the replies: one round trip in all.
            std::vector<xcb_get_window_attributes_cookie_t> attributes;
            std::vector<xcb_get_property_cookie_t> classes, pids, states;
            for (const Candidate& candidate : found) {
                const xcb_window_t id = candidate.id;
                attributes.push_back(xcb_get_window_attributes(c, id));
                classes.push_back(
                    xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kClassPropertyUnits));
                pids.push_back(xcb_get_property(c, 0, id, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
                states.push_back(xcb_get_property(c, 0, id, stateAtom, stateAtom, 0, 1));
            }
            for (size_t i = 0; i < found.size(); ++i) {
                TopLevelWindow window;
                Owned<xcb_get_window_attributes_reply_t> a(
                    xcb_get_window_attributes_reply(c, attributes[i], nullptr));
                uint32_t state = kWithdrawnState;
                const bool hasState = stateAtom != XCB_ATOM_NONE && wmState(c, states[i], state);
                if (found[i].listed) {
                    window.present = true;
                } else if (hasState) {
                    window.present = state == kNormalState || state == kIconicState;
                } else if (!found[i].framed) {
                    window.present = a.r != nullptr && a.r->map_state == XCB_MAP_STATE_VIEWABLE;
                }
                Owned<xcb_get_property_reply_t> cls(xcb_get_property_reply(c, classes[i], nullptr));
                if (cls.r != nullptr && cls.r->format == 8) {
                    window.className = classPart(static_cast<const char*>(xcb_get_property_value(cls.r)),
                                                 static_cast<size_t>(xcb_get_property_value_length(cls.r)));
                }
                Owned<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, pids[i], nullptr));
                if (pid.r != nullptr && pid.r->format == 32 && pid.r->value_len == 1) {
                    window.owner = *static_cast<const uint32_t*>(xcb_get_property_value(pid.r));
                }
                if (a.r == nullptr) continue;  // gone meanwhile
                windows.push_back(std::move(window));
            }
        }
        return xcb_connection_has_error(c) == 0;
    }

private:
    std::string display_;
};

}  // namespace

std::shared_ptr<const WindowSource> systemWindowSource(const std::string& displayName) {
    return std::make_shared<XcbWindowSource>(displayName);
}

}  // namespace qvOS
