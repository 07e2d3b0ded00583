#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "qvSYSFileDescriptor.h"

using qvSYS::FileDescriptor;

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

// Exactly one owner closes a descriptor: when it goes, when it takes another, or never once it
// gave it up.
TEST(FileDescriptor, OneOwnerClosesTheDescriptor) {
    int fd = openNull();
    {
        FileDescriptor first(fd);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), fd);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(second.get(), -1);
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));

    fd = openNull();
    FileDescriptor owner(fd);
    const int next = openNull();
    owner.reset(next);
    EXPECT_FALSE(isOpen(fd));
    owner.reset(next);  // the one it holds already: kept open
    EXPECT_TRUE(isOpen(next));
    FileDescriptor other(openNull());
    const int otherFd = other.get();
    owner = std::move(other);  // the one it held is closed
    EXPECT_FALSE(isOpen(next));
    EXPECT_EQ(owner.get(), otherFd);

    const int released = owner.release();
    EXPECT_EQ(owner.get(), -1);
    EXPECT_TRUE(isOpen(released));
    ::close(released);
}

TEST(FileDescriptor, CloseTellsHowItWent) {
    FileDescriptor none;
    EXPECT_TRUE(none.close());

    FileDescriptor owner(openNull());
    const int fd = owner.get();
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(isOpen(fd));

    FileDescriptor stale(fd);  // closed already, behind the owner's back
    EXPECT_FALSE(stale.close());
    EXPECT_EQ(errno, EBADF);
}
