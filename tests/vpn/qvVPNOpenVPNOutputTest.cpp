// The relay of OpenVPN's own output: children write into their pipes as OpenVPN does (standard
// output and error), and what reaches the destination is every line, masked, alike lines
// counted once their window has ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "qvCORLogBudget.h"
#include "qvIPCProcess.h"
#include "qvSYSFileDescriptor.h"
#include "qvVPNOpenVPNOutput.h"

namespace {

using namespace std::chrono_literals;

class OpenVPNOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        destinationRead_.reset(ends[0]);
        destinationWrite_.reset(ends[1]);
    }

    // Runs a shell script as a child writing into a new sink, and waits for its end.
    void run(qvVPN::OpenVPNOutput& output, const std::string& script) {
        qvSYS::FileDescriptor sink = output.sink();
        ASSERT_TRUE(sink.valid());
        qvIPC::Process child("/bin/sh", std::vector<std::string>{"-c", script});
        child.setOutputDescriptor(sink.get());
        ASSERT_TRUE(child.launch());
        sink.reset();
        EXPECT_EQ(child.wait(), 0);
    }

    // What reached the destination once it holds `until` (or 10 s passed).
    std::string received(const std::string& until) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (text_.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{destinationRead_.get(), POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(destinationRead_.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            text_.append(buffer, static_cast<size_t>(got));
        }
        return text_;
    }

    qvSYS::FileDescriptor destinationRead_, destinationWrite_;
    std::string text_;
};

TEST_F(OpenVPNOutputTest, EveryLineOfEveryChildIsRelayedMasked) {
    qvVPN::OpenVPNOutput output(destinationWrite_.get());
    run(output,
        "echo \"2026-01-01 10:00:00 MANAGEMENT: CMD 'username \\\"Auth\\\" \\\"secret-user\\\"'\"; "
        "echo 'Options error: Parameter at TCP:0 is too long (256 chars max): secret-word' >&2; "
        "echo 'Initialization Sequence Completed'; printf 'a last line without its end'");
    received("a last line without its end\n");  // the end of its pipe ends its last line
    run(output, "echo 'a second OpenVPN'");
    const std::string text = received("a second OpenVPN\n");
    EXPECT_EQ(text,
              "2026-01-01 10:00:00 MANAGEMENT: CMD 'username [...]'\n"
              "Options error: Parameter at TCP:0 is too long (256 chars max): [...]\n"
              "Initialization Sequence Completed\n"
              "a last line without its end\n"
              "a second OpenVPN\n");
}

// A line longer than the relay's bound goes on in pieces; nothing of it is lost.
TEST_F(OpenVPNOutputTest, AnEndlessLineIsRelayedInPieces) {
    qvVPN::OpenVPNOutput output(destinationWrite_.get());
    const size_t length = qvVPN::OpenVPNOutput::kMaxLine * 2 + 10;
    run(output, "head -c " + std::to_string(length) + " /dev/zero | tr '\\0' x; echo; echo end");
    const std::string text = received("end\n");
    const std::string x(qvVPN::OpenVPNOutput::kMaxLine, 'x');
    EXPECT_EQ(text, x + "\n" + x + "\n" + std::string(10, 'x') + "\nend\n");
}

// The counts are the window's, not an OpenVPN's: alike lines of two OpenVPNs in one window (the
// relay's budget runs on this test's clock, which stands still until the test moves it past the
// window) are folded together, nothing is counted as the first one ends, and once the window has
// ended the relay writes one count of both.
TEST_F(OpenVPNOutputTest, TheCountsOfTwoRunsInOneWindowComeOnceTheWindowEnds) {
    using Budget = qvCOR::LogBudget;
    std::atomic<Budget::Clock::time_point> now{Budget::Clock::now()};
    const Budget::Clock::time_point begun = now.load();
    qvVPN::OpenVPNOutput output(destinationWrite_.get(), [&now] { return now.load(); });
    // A datagram from port `port` rejected, as OpenVPN writes it; `count` of them from ports on.
    const auto rejected = [](int port) {
        return "Incoming packet rejected from [AF_INET]127.0.0.1:" + std::to_string(port) +
               "[2], expected peer address: [AF_INET]10.201.1.1:1194";
    };
    const auto rejections = [&](int from, int count) {
        std::string script;
        for (int port = from; port < from + count; ++port) script += "echo '" + rejected(port) + "'; ";
        return script;
    };
    // Each run's last line ends with its pipe: once it is relayed, so is whatever the relay does
    // at that run's end.
    const int first = static_cast<int>(Budget::kAlikeLogged) + 2, second = 3;
    run(output, rejections(40000, first) + "printf 'the first OpenVPN ended'");
    received("the first OpenVPN ended\n");
    run(output, rejections(41000, second) + "printf 'the second OpenVPN ended'");
    std::string expected;
    for (int port = 40000; port < 40000 + static_cast<int>(Budget::kAlikeLogged); ++port) expected += rejected(port) + "\n";
    expected += "the first OpenVPN ended\nthe second OpenVPN ended\n";
    EXPECT_EQ(received("the second OpenVPN ended\n"), expected) << "no count within the window";

    now = begun + Budget::configuredWindow();
    const std::string count = Budget::noteText(Budget::Note::repeated(
        std::nullopt, rejected(40000), 0, first + second - Budget::kAlikeLogged, Budget::configuredWindow()));
    EXPECT_EQ(received(count + "\n"), expected + count + "\n");
}

// Made and dropped without a child, it leaves nothing behind (no thread to join for ever).
TEST_F(OpenVPNOutputTest, ARelayNeverUsedOrWithAPipeStillOpenEndsAtOnce) {
    { qvVPN::OpenVPNOutput unused(destinationWrite_.get()); }
    const auto begin = std::chrono::steady_clock::now();
    qvSYS::FileDescriptor held;
    {
        qvVPN::OpenVPNOutput output(destinationWrite_.get());
        held = output.sink();
        ASSERT_TRUE(held.valid());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

}  // namespace
