/*
 * Follows one descriptor at a time through construction, close, release and move, and asks the
 * kernel whether its number is still open instead of relying on the owner's own answer. Opening
 * /dev/null gives the tests real descriptors.
 */
#include "system/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace vorlan::system {
namespace {

// F_GETFD changes nothing and fails for a closed number. Ask before opening anything else: the
// kernel hands out the lowest free number again.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesWhatItOwnsWhenItGoes) {
  const int fd = open_null();
  ASSERT_GE(fd, 0);
  {
    FileDescriptor owner(fd);
    EXPECT_EQ(owner.get(), fd);
    EXPECT_TRUE(owner.is_open());
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(FileDescriptor, CloseAndReleaseLeaveItOwningNothing) {
  FileDescriptor closed(open_null());
  const int closed_fd = closed.get();
  closed.close();
  EXPECT_FALSE(closed.is_open());
  EXPECT_FALSE(is_open(closed_fd));

  int released_fd = -1;
  {
    FileDescriptor released(open_null());
    released_fd = released.release();
    // The scope ends after this, so a descriptor still owned would be closed before the check
    // below.
    EXPECT_FALSE(released.is_open());
  }
  EXPECT_TRUE(is_open(released_fd));
  ::close(released_fd);
}

TEST(FileDescriptor, AMoveHandsTheDescriptorOver) {
  const int first = open_null();
  const int second = open_null();
  FileDescriptor from(first);
  FileDescriptor to(std::move(from));
  EXPECT_FALSE(from.is_open());
  EXPECT_EQ(to.get(), first);

  // Assigning over an owner closes what it held.
  FileDescriptor other(second);
  to = std::move(other);
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(to.get(), second);
  EXPECT_TRUE(is_open(second));
}

}  // namespace
}  // namespace vorlan::system
