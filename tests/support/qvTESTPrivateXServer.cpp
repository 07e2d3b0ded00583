/*
 * Runs Xvfb as a child process, learns its display number through a pipe and ends it on
 * destruction; XClient drives one xcb connection to that display. Requests that get no reply, such
 * as creating windows or setting properties, are only queued, and a call that waits for a reply
 * (atom, sync, the tree queries) sends them first, so sync() is what makes earlier requests take
 * effect. windowsOfProcess starts at the root and hands the recursive walk to collect.
 */
#include "qvTESTPrivateXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qvTEST {

PrivateXServer::PrivateXServer(const std::string& screen) {
    // Without Xvfb at this path, pid_ stays 0 and display_ stays empty, which callers take as the
    // reason to skip.
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    // -displayfd takes a descriptor number, so the child must inherit this write end; pipe() opens
    // both ends without close-on-exec.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Standard error goes to /dev/null so Xvfb's messages stay out of the test output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // When the spawn fails, pid_ is reset to 0 so that the destructor signals and waits for
    // nothing.
    if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end here; once Xvfb exits without writing, read then returns 0
    // instead of blocking for ever.
    close(fds[1]);
    char number[32] = {};
    size_t got = 0;
    ssize_t n = 0;
    // Xvfb writes its display number and a line feed once it accepts clients.
    while (got < sizeof(number) - 1 && (n = read(fds[0], number + got, sizeof(number) - 1 - got)) > 0) {
        // Bytes gather until a line feed arrives or 31 bytes are read, so a display number that
        // comes in pieces is still whole.
        got += static_cast<size_t>(n);
        if (std::memchr(number, '\n', got) != nullptr) break;
    }
    close(fds[0]);
    // The buffer started zeroed and holds at most 31 bytes, so it stays terminated; for "7\n",
    // strcspn gives length 1 and display_ becomes ":7".
    if (got > 0 && pid_ != 0) display_ = ":" + std::string(number, std::strcspn(number, "\n"));
}

PrivateXServer::~PrivateXServer() {
    if (pid_ != 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie is left once the object is gone.
        waitpid(pid_, nullptr, 0);
    }
}

// On failure xcb_connect still returns a connection in an error state, which ok() reports.
XClient::XClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}

XClient::~XClient() { xcb_disconnect(c_); }

bool XClient::ok() const { return xcb_connection_has_error(c_) == 0; }

// only_if_exists is 0, so the server creates the atom when it is new; XCB_ATOM_NONE comes back
// only when no reply arrives.
uint32_t XClient::atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint32_t value = reply != nullptr ? reply->atom : uint32_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

uint32_t XClient::makeWindow(const std::string& instance, const std::string& className, bool shown,
                             uint32_t parent) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t id = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent != 0 ? parent : screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    if (!instance.empty() || !className.empty()) {
        std::string wmClass = instance;
        // WM_CLASS holds two NUL-terminated strings, so "a" and "b" become the 4 bytes "a\0b\0".
        wmClass.push_back('\0');
        wmClass += className;
        wmClass.push_back('\0');
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
    }
    if (shown) xcb_map_window(c_, id);
    return id;
}

void XClient::setWmState(uint32_t window, uint32_t state) {
    const xcb_atom_t wmState = atom("WM_STATE");
    // WM_STATE's second word is the icon window, here none.
    const uint32_t value[] = {state, XCB_WINDOW_NONE};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, value);
}

void XClient::setClientList(const std::vector<uint32_t>& windows) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    // The whole list is replaced; an empty vector leaves a property of length zero.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        static_cast<uint32_t>(windows.size()), windows.data());
}

void XClient::askToClose(uint32_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends the message to the client that made the window, as a window
    // manager's close request reaches its owner.
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    sync();
}

// The reply comes only after the server has handled every earlier request on this connection, so
// this round trip is the barrier; the reply itself is discarded.
void XClient::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

bool XClient::selectionOwned(const char* selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(selection)), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

std::vector<uint32_t> XClient::stackingOrder() {
    std::vector<uint32_t> shown;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (tree == nullptr) return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree);  // bottom first
    const int count = xcb_query_tree_children_length(tree);
    // One attributes request per child, each waited for in turn; a child whose reply fails is left
    // out.
    for (int i = 0; i < count; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
        if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return shown;
}

std::vector<XClient::ProcessWindow> XClient::windowsOfProcess(pid_t pid) {
    std::vector<ProcessWindow> out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    collect(root, root, atom("_NET_WM_PID"), pid, out);
    return out;
}

// A depth-first walk that descends into every child, matched or not, so windows that other clients
// embedded are found too.
void XClient::collect(uint32_t parent, uint32_t root, uint32_t pidAtom, pid_t pid, std::vector<ProcessWindow>& out) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (tree == nullptr) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // _NET_WM_PID is read as one 32-bit CARDINAL, so a match needs exactly 4 bytes of value.
        const bool ours = property != nullptr && xcb_get_property_value_length(property) == 4 &&
                          *static_cast<uint32_t*>(xcb_get_property_value(property)) == static_cast<uint32_t>(pid);
        std::free(property);
        if (ours) {
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, window, root, 0, 0), nullptr);
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
            // A window without geometry or a translated position, such as one destroyed during the
            // walk, is skipped.
            if (geometry != nullptr && place != nullptr) {
                const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                out.push_back({window, parent == root, place->dst_x, place->dst_y, geometry->width, geometry->height,
                               viewable});
            }
            std::free(geometry);
            std::free(place);
            std::free(attributes);
        }
        collect(window, root, pidAtom, pid, out);
    }
    std::free(tree);
}

}  // namespace qvTEST
