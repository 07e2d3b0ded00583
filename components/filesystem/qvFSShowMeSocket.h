#pragma once
// The socket address of the show-me message, shared by its two ends (qvFSShowMe.h).
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace qvFS {

// Fills the abstract address for this user; false when the name does not fit.
bool showMeAddress(const std::string& messageName, sockaddr_un& address, socklen_t& length);

}  // namespace qvFS
