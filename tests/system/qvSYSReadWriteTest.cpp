#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"
#include "qvTESTTempFolder.h"

using qvSYS::FileDescriptor;

namespace {

struct Pipe {
    FileDescriptor read, write;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
};

// A text larger than a pipe holds (64 KiB), so that it moves in several pieces.
std::string largeText() {
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
}

void noteSignal(int) {}

// Sends SIGUSR1 (handled, without SA_RESTART, so a blocked read or write fails with EINTR) to the
// calling thread a few times while it is blocked.
class Interrupter {
public:
    Interrupter() {
        struct sigaction note {};
        note.sa_handler = noteSignal;
        ::sigaction(SIGUSR1, &note, &previous_);
        thread_ = std::thread([this, target = ::pthread_self()] {
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ::pthread_kill(target, SIGUSR1);
            }
        });
    }
    ~Interrupter() {
        thread_.join();
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

private:
    struct sigaction previous_ {};
    std::thread thread_;
};

}  // namespace

// However the pipe splits the transfer, and whatever signal interrupts it, every byte arrives.
TEST(ReadWrite, WholeBuffersCrossAPipeInPiecesAndThroughSignals) {
    const std::string text = largeText();
    for (const bool readerInterrupted : {false, true}) {
        SCOPED_TRACE(readerInterrupted ? "the reader interrupted" : "the writer interrupted");
        Pipe pipe;
        std::string received(text.size(), '\0');
        bool read = false, written = false;
        // The interrupted side blocks at once; the other starts after the signals came.
        const auto late = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
        std::thread other([&] {
            late();
            if (readerInterrupted) {
                for (std::size_t i = 0; i < text.size(); i += 4096) {  // in small pieces
                    written = qvSYS::writeAll(pipe.write.get(), text.data() + i, std::min<std::size_t>(4096, text.size() - i));
                    if (!written) break;
                }
            } else {
                read = qvSYS::readAll(pipe.read.get(), received.data(), received.size());
            }
        });
        {
            const Interrupter interrupter;
            if (readerInterrupted) {
                read = qvSYS::readAll(pipe.read.get(), received.data(), received.size());
                pipe.read.reset();  // a reader that gave up ends the writer too (EPIPE)
            } else {
                written = qvSYS::writeAll(pipe.write.get(), text);
                pipe.write.reset();  // the reader finds the end
            }
        }
        other.join();
        EXPECT_TRUE(read);
        EXPECT_TRUE(written);
        EXPECT_TRUE(received == text);
    }
}

TEST(ReadWrite, AnEndBeforeTheLastByteFails) {
    Pipe pipe;
    ASSERT_TRUE(qvSYS::writeAll(pipe.write.get(), std::string("short")));
    pipe.write.reset();
    char buffer[10];
    EXPECT_FALSE(qvSYS::readAll(pipe.read.get(), buffer, sizeof buffer));

    Pipe closed;
    closed.read.reset();  // the test program ignores SIGPIPE, as the programs do
    EXPECT_FALSE(qvSYS::writeAll(closed.write.get(), std::string("lost")));
    EXPECT_EQ(errno, EPIPE);
}

TEST(ReadWrite, ReadToEndKeepsEverythingUpToTheEnd) {
    const std::string text = largeText();
    Pipe pipe;
    std::thread writer([&] {
        qvSYS::writeAll(pipe.write.get(), text);
        pipe.write.reset();
    });
    std::string received = "before:";
    {
        const Interrupter interrupter;
        EXPECT_TRUE(qvSYS::readToEnd(pipe.read.get(), received));
        pipe.read.reset();
    }
    writer.join();
    EXPECT_TRUE(received == "before:" + text);

    std::string nothing;
    EXPECT_FALSE(qvSYS::readToEnd(-1, nothing));
    EXPECT_EQ(errno, EBADF);
}

// At an offset: the range given, and the descriptor's own offset left alone.
TEST(ReadWrite, TransfersAtAnOffsetLeaveTheFileOffsetAlone) {
    qvTEST::TempFolder temp;
    const FileDescriptor file(::open((temp.path() / "data").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(qvSYS::writeAll(file.get(), std::string("0123456789")));
    ASSERT_EQ(::lseek(file.get(), 2, SEEK_SET), 2);

    ASSERT_TRUE(qvSYS::writeAllAt(file.get(), "abc", 3, 4));
    char middle[5] = {};
    ASSERT_TRUE(qvSYS::readAllAt(file.get(), middle, 4, 3));
    EXPECT_EQ(std::string(middle, 4), "3abc");
    EXPECT_FALSE(qvSYS::readAllAt(file.get(), middle, 4, 8));  // past the end
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 2);
    ASSERT_TRUE(qvSYS::writeAllAt(file.get(), "xy", 2, 12));  // beyond the end: a hole before it
    EXPECT_EQ(temp.read(temp.path() / "data"), std::string("0123abc789\0\0xy", 14));
}
