#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "qvIPCMessage.h"
#include "qvIPCPipeIOController.h"
#include "qvIPCProcess.h"
#include "qvTESTLogCapture.h"
#include "qvTESTEventually.h"
#include "qvTESTSockets.h"

using qvIPC::Message;
using qvIPC::PipeHandles;
using qvIPC::PipeIOController;

namespace {

using qvTEST::eventually;

using qvTEST::frame;
// A frame whose header announces `length` bytes, whatever follows.
std::string frame(const std::string& text, std::uint32_t length) { return qvTEST::bigEndian32(length) + text; }

// Messages the controller received, from its reader thread.
class Inbox {
public:
    void connect(PipeIOController& controller) {
        controller.messageReceived().connect([this](const Message& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(message);
        });
    }
    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

// The controller on one end of two in-process pipes; the test plays the child on the other.
class PipePairTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(toController_, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromController_, O_CLOEXEC), 0);
        controller = PipeIOController::create();
        controller->setExitAnswerTimeout(std::chrono::milliseconds(200));
        inbox.connect(*controller);
        controller->setPipes(PipeHandles(toController_[0], fromController_[1]));
    }
    // The test's child answers the controller's closing exit message ahead, so the controller
    // need not wait for it.
    void TearDown() override {
        if (controller && toController_[1] >= 0) childWrite(frame(Message::exitMessage().toString()));
        controller.reset();
        closeChildEnds();
    }
    void childWrite(const std::string& bytes) {
        ASSERT_EQ(write(toController_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string childReadFrame() {
        char header[4];
        if (read(fromController_[0], header, 4) != 4) return "<none>";
        const std::uint32_t length = qvTEST::fromBigEndian32(header);
        std::string text(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = read(fromController_[0], text.data() + done, length - done);
            if (n <= 0) return "<short>";
            done += static_cast<std::size_t>(n);
        }
        return text;
    }
    void closeChildEnds() {
        for (int* fd : {&toController_[1], &fromController_[0]}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    qvTEST::LogCapture log;
    Inbox inbox;
    std::shared_ptr<PipeIOController> controller;

private:
    int toController_[2] = {-1, -1};
    int fromController_[2] = {-1, -1};
};

}  // namespace

struct TextCase {
    const char* name;
    Message message;
    std::string text;
};

class MessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MessageText, TextFormAndBack) {
    EXPECT_EQ(GetParam().message.toString(), GetParam().text);
    EXPECT_EQ(Message::fromString(GetParam().text), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageText,
    ::testing::Values(TextCase{"NameOnly", Message("ping"), "ping"},
                      TextCase{"EmptyLastArgument", Message("progress", {"42", ""}), "progress|42|"},
                      TextCase{"EmptyMiddleArgument", Message("m", {"", "x"}), "m||x"},
                      TextCase{"Exit", Message::exitMessage(), "com.quenvar.__exit__"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageText, BarInsideAnArgumentSplitsItAndEqualityComparesEverything) {
    EXPECT_EQ(Message::fromString(Message("n", {"a|b"}).toString()), Message("n", {"a", "b"}));
    EXPECT_NE(Message("n", {"a"}), Message("n", {"a", ""}));
    EXPECT_NE(Message("n"), Message("m"));
}

TEST(PipeIOController, IdleControllerSendsNothingAndEndsAtOnce) {
    qvTEST::LogCapture log;
    {
        auto controller = PipeIOController::create();
        EXPECT_FALSE(controller->isActive());
        EXPECT_TRUE(controller->readerEnded());
    }
    EXPECT_TRUE(log.messages("ipc").empty());
}

TEST_F(PipePairTest, EmptyAndOversizedMessagesAreRefused) {
    EXPECT_FALSE(controller->sendMessage(Message("")));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "Message data is empty and was not sent."));
    EXPECT_FALSE(controller->sendMessage(Message(std::string(PipeIOController::kMaxPayloadLength + 1, 'x'))));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "exceeds the limit"));
    EXPECT_TRUE(controller->sendMessage(Message("ok", {"1"})));
    EXPECT_EQ(childReadFrame(), "ok|1");
}

TEST_F(PipePairTest, PayloadSplitAcrossReadsIsReassembled) {
    const Message sent("status", {"connected", ""});
    const std::string bytes = frame(sent.toString());
    for (const char c : bytes) {
        childWrite(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(eventually([&] { return inbox.messages().size() == 1; }));
    EXPECT_EQ(inbox.messages().front(), sent);
}

// A frame the reader cannot take ends the reader with a log line (or quietly for length 0);
// nothing crashes and the controller still ends cleanly.
struct BadFrameCase {
    const char* name;
    std::string bytes;
    const char* error;  // empty: ends without an ERROR
};

class PipeBadFrame : public PipePairTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(PipeBadFrame, EndsTheReader) {
    childWrite(GetParam().bytes);
    if (std::string(GetParam().name) == "EndOfFile") closeChildEnds();
    ASSERT_TRUE(eventually([&] { return controller->readerEnded(); }));
    EXPECT_TRUE(inbox.messages().empty());
    if (*GetParam().error != '\0') {
        EXPECT_TRUE(log.contains("ERROR", "ipc", GetParam().error)) << GetParam().error;
    } else {
        EXPECT_FALSE(log.contains("ERROR", "ipc", ""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeBadFrame,
    ::testing::Values(BadFrameCase{"ZeroLength", frame("", 0), ""},
                      BadFrameCase{"OversizedLength", frame("", 0xFFFFFFF0u), "exceeds the limit"},
                      BadFrameCase{"EndOfFile", frame("abc", 10), "Error reading from pipe: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipePairTest, ChildExitFirstGetsExactlyOneExitAnswer) {
    childWrite(frame(Message::exitMessage().toString()));
    ASSERT_TRUE(eventually([&] { return controller->readerEnded(); }));
    EXPECT_TRUE(log.contains("INFO", "ipc", "Exit message received."));
    EXPECT_EQ(childReadFrame(), Message::exitMessage().toString());

    controller->sendExitMessage(true);  // already sent: nothing more
    controller.reset();
    EXPECT_EQ(childReadFrame(), "<none>");  // end of file, no second exit message
    const auto sent = log.messages("ipc", "INFO");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "Sending exit message."), 1);
}

// The child does not answer the exit message: the controller's bound, 200 ms, ends the wait. A
// wait without that bound (or with a far larger one) would last until the child answers, so the
// end is given 20 s, and only after them does the test answer in the child's place, which ends
// such a wait and lets the suite go on.
TEST_F(PipePairTest, SilentChildBoundsTheExitWait) {
    auto ended = std::async(std::launch::async, [this] { controller.reset(); });
    const bool inTime = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "the controller's end waited for the child's answer beyond its bound";
    if (!inTime) {
        childWrite(frame(Message::exitMessage().toString()));
        ended.wait();
    }
    EXPECT_TRUE(log.contains("WARN", "ipc", "No exit message from the child within 200 ms"));
    EXPECT_EQ(childReadFrame(), Message::exitMessage().toString());
}

TEST_F(PipePairTest, WritingToADeadReaderFailsWithoutKillingTheProgram) {
    struct sigaction previous {};
    signal(SIGPIPE, SIG_DFL);
    sigaction(SIGPIPE, nullptr, &previous);
    ASSERT_EQ(previous.sa_handler, SIG_DFL);
    // The controller went active in SetUp, before the default was restored: go active again.
    auto fresh = PipeIOController::create();
    int pipes[2];
    ASSERT_EQ(pipe2(pipes, O_CLOEXEC), 0);
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    fresh->setPipes(PipeHandles(input[0], pipes[1]));
    close(pipes[0]);  // the reader of the controller's messages dies

    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    EXPECT_FALSE(fresh->sendMessage(Message("anyone")));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "Error writing header to pipe: Broken pipe"));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "Error writing message to pipe. | Message: anyone | Size: 6"));
    close(input[1]);
    fresh.reset();
    signal(SIGPIPE, SIG_IGN);
}

// The whole road with a real child: the process creates the pipes, the child finds them
// through QV_PIPE_FDS and answers; ending the process object runs the exit handshake.
TEST(ProcessPipes, ChildEchoesMessagesAndAnswersTheExitHandshake) {
    qvTEST::LogCapture log;
    Inbox inbox;
    {
        qvIPC::Process process(QV_TEST_CHILD_PROGRAM, std::vector<std::string>{"pipe-echo"});
        process.setUsePipes(true);
        inbox.connect(*process.pipeController());
        ASSERT_TRUE(process.launch());
        EXPECT_TRUE(log.contains("INFO", "ipc", "Child pipe handles -- Read: 3, Write: 4"));
        const Message hello("hello", {"a b", ""});
        ASSERT_TRUE(process.pipeController()->sendMessage(hello));
        ASSERT_TRUE(eventually([&] { return inbox.messages().size() == 1; }));
        EXPECT_EQ(inbox.messages().front(), hello);
    }
    const auto info = log.messages("ipc", "INFO");
    EXPECT_EQ(std::count(info.begin(), info.end(), "Sending exit message."), 1);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Exit message received."), 1);
    EXPECT_FALSE(log.contains("WARN", "ipc", ""));
}

TEST(ProcessPipes, ChildThatExitsFirstGetsOneExitAnswer) {
    qvTEST::LogCapture log;
    qvIPC::Process process(QV_TEST_CHILD_PROGRAM, std::vector<std::string>{"pipe-exit-first"});
    process.setUsePipes(true);
    ASSERT_TRUE(process.launch());
    EXPECT_EQ(process.wait(), 1);  // the number of exit messages the child received
    EXPECT_TRUE(log.contains("INFO", "ipc", "Exit message received."));
}
