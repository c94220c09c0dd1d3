#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

bool IsOpenFd(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

// Exactly one owner closes a descriptor, once: moves hand it on, Release
// gives it up, Reset and the end of the owner close it.
TEST(UniqueFd, ClosesExactlyOnce)
{
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(b.Get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(IsOpenFd(raw));
    }
    EXPECT_FALSE(IsOpenFd(raw));

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd kept(raw);
    kept.Reset(raw); // the same descriptor again is not closed
    EXPECT_TRUE(IsOpenFd(raw));
    EXPECT_EQ(kept.Release(), raw);
    EXPECT_FALSE(kept.Close()); // nothing held
    UniqueFd closing(raw);
    EXPECT_TRUE(closing.Close());
    EXPECT_FALSE(IsOpenFd(raw));
}
