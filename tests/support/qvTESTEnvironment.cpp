/*
 * Answers the machine checks that tests skip on, each returning an empty string when the
 * requirement is met and a reason otherwise. On request it also moves the test process into a
 * fresh network namespace with loopback up. enterPrivateNetworkIfRequested must run before
 * privateNetworkMissing is read and before any thread starts: unshare changes only the calling
 * thread, and only threads created later inherit the new namespace.
 */
#include "qvTESTEnvironment.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Defined true by the programs that ask for a private network (qv_test PRIVATE_NETWORK).
extern "C" {
// This is a weak definition, so a program that defines the symbol itself overrides this false
// value at link time.
__attribute__((weak)) bool qvTESTWantsPrivateNetwork = false;
}

namespace qvTEST {
namespace {

// This stays non-empty unless every step of enterPrivateNetworkIfRequested succeeds, and each
// failed step puts its own reason here.
std::string gPrivateNetworkMissing = "this test program does not run in a private network namespace";

bool bringLoopbackUp(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding up and running keeps any flags loopback already had.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!ok) error = std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace

std::string sanitizerPresent(const std::string& why) {
    const std::string sanitizer = QV_TEST_SANITIZER;
    // QV_TEST_SANITIZER is empty in a normal build, which gives no reason to skip.
    return sanitizer.empty() ? "" : kSanitizerBuild.reason + (" (" + sanitizer + "): " + why);
}

std::string rootMissing() { return ::geteuid() == 0 ? "" : "needs root (run the tests as root, as CI does)"; }

std::string tunMissing() {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("needs /dev/net/tun: ") + std::strerror(errno);
    ::close(fd);
    return "";
}

std::string privateNetworkMissing() { return gPrivateNetworkMissing; }

void enterPrivateNetworkIfRequested() {
    if (!qvTESTWantsPrivateNetwork) return;
    if (::geteuid() != 0) {
        gPrivateNetworkMissing = "needs root to make a private network namespace (run the tests as root, as CI does)";
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        gPrivateNetworkMissing = std::string("cannot make a private network namespace: ") + std::strerror(errno);
        return;
    }
    std::string error;
    if (!bringLoopbackUp(error)) {
        gPrivateNetworkMissing = "cannot bring loopback up in the private network namespace: " + error;
        return;
    }
    gPrivateNetworkMissing.clear();
}

std::string binaryDir() {
    // A variable that is set but empty is used as it is and yields an empty path; only an unset
    // variable falls back to the compiled-in path.
    const char* dir = std::getenv("QV_TEST_BINARY_DIR");
    return dir != nullptr ? dir : QV_TEST_DEFAULT_BINARY_DIR;
}

std::string sourceDir() {
    const char* dir = std::getenv("QV_TEST_SOURCE_DIR");
    return dir != nullptr ? dir : QV_TEST_DEFAULT_SOURCE_DIR;
}

}  // namespace qvTEST
