// The test's end of the probe's socket against a stand-in probe on a Unix socket: an answer that
// comes late (the program's GUI thread busy) leaves the link up and is not taken for the next
// question's; a probe that closed the link answers "(no probe)".
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "qvJNYProbeClient.h"
#include "qvTESTTempFolder.h"

namespace {

using namespace std::chrono_literals;

class ProbeClientTest : public qvTEST::TempFolderTest {
protected:
    void TearDown() override {
        open();
        if (probe.joinable()) probe.join();
        if (listener >= 0) ::close(listener);
    }

    // A probe that answers "<question> answered" to each line, the first once the test has let
    // it (open), and closes the link after the second.
    void startProbe() {
        path = (temp.path() / "probe").string();
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        probe = std::thread([this] {
            const int peer = ::accept(listener, nullptr, nullptr);
            std::string pending;
            for (int answered = 0; answered < 2;) {
                char chunk[256];
                const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                pending.append(chunk, static_cast<size_t>(got));
                for (size_t end; (end = pending.find('\n')) != std::string::npos; ++answered) {
                    if (answered == 0) gate.get_future().wait();
                    const std::string answer = pending.substr(0, end) + " answered\n";
                    pending.erase(0, end + 1);
                    (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            ::close(peer);
        });
    }
    void open() {
        if (!opened) gate.set_value();
        opened = true;
    }

    std::string path;
    int listener = -1;
    std::promise<void> gate;
    bool opened = false;
    std::thread probe;
};

TEST_F(ProbeClientTest, ALateAnswerIsOwedAndTheLinkStaysUntilTheProbeClosesIt) {
    ASSERT_NO_FATAL_FAILURE(startProbe());
    qvJNY::ProbeClient client(2s);  // ample for the stand-in's answers once it may give them
    ASSERT_TRUE(client.connect(path, 60s));
    EXPECT_EQ(client.ask("first"), "(no answer yet)");
    EXPECT_TRUE(client.connected());
    open();
    EXPECT_EQ(client.ask("second"), "second answered") << "the first's answer, come late, is skipped";
    EXPECT_EQ(client.ask("third"), "(no probe)") << "the probe closed the link";
    EXPECT_FALSE(client.connected());
}

}  // namespace
