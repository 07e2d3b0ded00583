/*
 * Client side of the show-me request. It builds this user's abstract socket address from the
 * message name and effective uid, connects a stream socket and sends the name with a line feed. A
 * refused connection means no listener and is logged only as a warning.
 */
#include "qvFSShowMe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvFSShowMeSocket.h"
#include "qvSYSFileDescriptor.h"

namespace qvFS {
std::string showMeSocketName(const std::string& messageName) {
    return messageName + "." + std::to_string(::geteuid());
}

bool showMeAddress(const std::string& messageName, sockaddr_un& address, socklen_t& length) {
    const std::string name = showMeSocketName(messageName);
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // One byte of sun_path goes to the leading NUL, so the name may fill the rest; with Linux's
    // 108-byte sun_path, at most 107 bytes.
    if (name.size() + 1 > sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    // The length counts only the NUL and the name, not trailing zeros, since abstract names are
    // compared over exactly the given length.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

bool postShowMe(const std::string& messageName) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!showMeAddress(messageName, address, length)) {
        QV_LOG_ERROR(kLog, "Show-me message name too long: " << messageName.size() << " bytes");
        return false;
    }
    const qvSYS::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        QV_LOG_ERROR(kLog, "Show-me socket failed: " << std::strerror(errno));
        return false;
    }
    bool sent = false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        QV_LOG_WARN(kLog, "No running copy took the show-me message: " << std::strerror(errno));
    } else {
        const std::string line = messageName + "\n";
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        sent = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
        if (sent) {
            QV_LOG_DEBUG(kLog, "Show-me message sent");
        } else {
            QV_LOG_WARN(kLog, "Show-me message could not be sent: " << std::strerror(errno));
        }
    }
    return sent;
}

bool postShowMe() { return postShowMe(qvCOR::kShowMeMessageName); }

}  // namespace qvFS
