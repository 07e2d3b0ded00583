/*
 * Tests the show-me channel, through which a second copy refused by the lock file asks the running
 * copy to come forward. ShowMeListener listens on a local socket derived from a message name and
 * calls a handler for each valid request; postShowMe connects and sends that name. Each test uses
 * a name built from its own process id and counts handler calls with Counter. The tests check that
 * only an exact request from the same user is served, and that a silent peer or a second listener
 * on the same name does not stop service.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qvCORConstants.h"
#include "qvFSLockFile.h"
#include "qvFSSecondProcess.h"
#include "qvFSShowMe.h"
#include "qvFSShowMeListener.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

using qvFS::ShowMeListener;

// Counts show-me calls; waits for them.
class Counter {
public:
    // The handler may run on another thread, so count_ is changed under the mutex and the waiting
    // thread is woken.
    std::function<void()> handler() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    // Returns whether count_ reached count within the time-out. The predicate form also catches
    // calls made before the wait started and ignores spurious wake-ups.
    bool waitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A name of this test run's own, so a real client of this user is never disturbed.
std::string testMessageName() { return "QV_TEST_SHOWME_" + std::to_string(::getpid()); }

// Connects to the listener like any local program could and sends the bytes.
void sendRaw(const std::string& name, const std::string& bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = qvFS::showMeSocketName(name);
    // sun_path[0] stays zero from the value-initialisation, so the name goes into Linux's abstract
    // namespace, with no file on disk.
    std::memcpy(address.sun_path + 1, socketName.data(), socketName.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The length covers only the leading zero and the name bytes, because an abstract name is not
    // terminated and any trailing bytes would become part of it.
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size())));
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE
    // that would end the test.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    ::close(fd);
}

TEST(ShowMe, ASecondCopyRefusedByTheLockReachesTheRunningOne) {
    qvTEST::TempFolder folder;
    const std::string lockPath = (folder.path() / qvCOR::kLockFileName).string();
    qvFS::LockFile running(lockPath);
    ASSERT_FALSE(running.lockFailed());
    Counter shown;
    ShowMeListener listener(shown.handler(), testMessageName());
    ASSERT_TRUE(listener.isListening());

    qvFSTest::SecondProcess second("SecondCopy.DISABLED_AsksTheRunningCopyToShowItself",
                                   {{"QV_TEST_LOCK_PATH", lockPath}, {"QV_TEST_SHOWME_NAME", testMessageName()}});
    ASSERT_TRUE(second.started());
    // The child reports both outcomes in one line; only "refused, sent" shows that the whole path
    // worked.
    EXPECT_EQ("refused, sent", second.readLine());
    EXPECT_EQ(0, second.wait());
    // The handler may be called after the child has exited, so the test waits for it instead of
    // reading the count at once.
    EXPECT_TRUE(shown.waitFor(1));
}

// The second process of the test above: what the client's main does when the lock fails.
TEST(SecondCopy, DISABLED_AsksTheRunningCopyToShowItself) {
    const char* lockPath = std::getenv("QV_TEST_LOCK_PATH");
    const char* name = std::getenv("QV_TEST_SHOWME_NAME");
    ASSERT_TRUE(lockPath != nullptr && name != nullptr);
    qvFS::LockFile lock(lockPath);
    const bool refused = lock.lockFailed();
    // The child posts only after it has been refused, as the client does; a child that gets the
    // lock reports "not sent".
    const bool sent = refused && qvFS::postShowMe(name);
    qvFSTest::reportToParent(std::string(refused ? "refused" : "locked") + (sent ? ", sent" : ", not sent"));
}

TEST(ShowMe, OnlyTheExactRequestCounts) {
    qvTEST::LogCapture log;
    Counter shown;
    ShowMeListener listener(shown.handler(), testMessageName());
    ASSERT_TRUE(listener.isListening());
    // Five malformed requests are sent: another name, the right name without its newline, nothing,
    // the name with a leading character, and 500 bytes with no newline. Each is logged once, which
    // gives the count of 5 below.
    for (const std::string& bad : {std::string("WM_SOMETHING_ELSE\n"), testMessageName(), std::string(""),
                                  "x" + testMessageName() + "\n", std::string(500, 'x')}) {
        sendRaw(testMessageName(), bad);
    }
    // Only the first line is read, so text after the newline does not spoil a valid request.
    sendRaw(testMessageName(), testMessageName() + "\nwhatever follows the line is not read");
    ASSERT_TRUE(shown.waitFor(1));
    // Requests are served in order and the good one came last: no second call may follow.
    EXPECT_FALSE(shown.waitFor(2, std::chrono::milliseconds(300)));
    EXPECT_EQ(5u, log.messages("filesystem", "WARN").size());
    EXPECT_TRUE(log.contains("WARN", "filesystem", "Malformed show-me request from pid"));
}

TEST(ShowMe, ASilentPeerHoldsTheListenerOnlyUntilTheReadTimeOut) {
    Counter shown;
    ShowMeListener listener(shown.handler(), testMessageName());
    ASSERT_TRUE(listener.isListening());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = qvFS::showMeSocketName(testMessageName());
    std::memcpy(address.sun_path + 1, socketName.data(), socketName.size());
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(0, ::connect(silent, reinterpret_cast<sockaddr*>(&address),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size())));
    // The silent peer keeps its socket open after one byte, so the listener waits on it until
    // kShowMeReadTimeoutMs passes; allowing three times that checks that the later request is
    // still served.
    ASSERT_EQ(1, ::send(silent, "W", 1, MSG_NOSIGNAL));  // one byte, then nothing more

    ASSERT_TRUE(qvFS::postShowMe(testMessageName()));
    EXPECT_TRUE(shown.waitFor(1, std::chrono::milliseconds(qvFS::kShowMeReadTimeoutMs * 3)));
    ::close(silent);
}

TEST(ShowMe, ARequestFromAnotherUserIsRefused) {
    QV_REQUIRE_ROOT();
    qvTEST::LogCapture log;
    Counter shown;
    ShowMeListener listener(shown.handler(), testMessageName());
    ASSERT_TRUE(listener.isListening());

    // Everything the child needs is prepared before fork: it makes system calls only.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = qvFS::showMeSocketName(testMessageName());
    std::memcpy(address.sun_path + 1, socketName.data(), socketName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
    const std::string line = testMessageName() + "\n";
    // The fork is needed because the connecting process must run as another user.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, because after setuid the process may no longer
        // change its group. Exit codes 2 and 3 tell which step failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(3);
        // The listener may close a refused peer before this arrives: the send's outcome is not the point.
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    // waitFor is used because the listener may log the refusal after the child has already been
    // reaped.
    EXPECT_TRUE(log.waitFor("WARN", "filesystem", "Show-me request from uid 65534 refused"));
    EXPECT_EQ(0, shown.count());
}

TEST(ShowMe, WithoutARunningCopyNothingIsDelivered) {
    qvTEST::LogCapture log;
    // No listener uses this name, so nothing takes the message, and postShowMe returns false.
    EXPECT_FALSE(qvFS::postShowMe(testMessageName() + "_nobody"));
    EXPECT_TRUE(log.contains("WARN", "filesystem", "No running copy took the show-me message"));
}

TEST(ShowMe, OneListenerPerNameAndUser) {
    Counter first, second;
    ShowMeListener one(first.handler(), testMessageName());
    // The first listener already holds the name for this user, so the second cannot listen.
    ShowMeListener two(second.handler(), testMessageName());
    EXPECT_TRUE(one.isListening());
    EXPECT_FALSE(two.isListening());
    // The socket name for the client's real message name contains that name followed by a dot.
    EXPECT_NE(std::string::npos, qvFS::showMeSocketName(qvCOR::kShowMeMessageName).find("WM_QUENVAR_SHOWME."));
}

}  // namespace
