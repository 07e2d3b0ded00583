#pragma once
// The show-me message: how a second copy of the client, refused by the single-instance lock
// (qvFS::LockFile), asks the running copy to show its main window. It lives beside the lock
// file because the two make one mechanism: the lock says "a copy runs", this tells that copy.
//
// In place of a window message registered by name and broadcast to every top-level window of
// the desktop session, the running client listens on a local stream socket named after the
// message, one per user: the abstract Unix socket
//
//     "\0" + name + "." + <effective uid>          name: qvCOR::kShowMeMessageName
//
// (abstract names need no file and vanish with the listener, so a crashed copy leaves nothing
// stale behind). The request is one line, the message name and a line feed:
//
//     "WM_QUENVAR_SHOWME\n"
//
// The listener answers nothing. It takes a request only from a peer whose user (from the
// kernel, SO_PEERCRED) is its own or root, and only when the first line is exactly the
// message; it reads no more than that line's length, within kShowMeReadTimeoutMs of the
// connection (anything after the line is not read). Anything else is logged and dropped.
#include <string>

namespace qvFS {

inline constexpr int kShowMeReadTimeoutMs = 1000;

// The abstract socket name (without the leading NUL) for this user.
std::string showMeSocketName(const std::string& messageName);

// Sends the show-me request to this user's running copy; true when it was delivered to a
// listener. Logs to "filesystem". Any thread.
bool postShowMe(const std::string& messageName);
bool postShowMe();  // the message qvCOR::kShowMeMessageName

}  // namespace qvFS
