// Files larger than one read can move (2,147,479,552 bytes on Linux). The file is sparse, so it
// takes no disk space, but reading it needs more than 2 GiB of memory: labelled "large".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "queue/entry_file.h"
#include "temp_dir.h"

namespace vorlan::queue {
namespace {

TEST(LargeEntryFile, IsReadToItsEnd) {
  test_support::TempDir temp;
  const std::string path = (temp.path() / "big.entry").string();
  constexpr std::string_view kTail = "the end";
  constexpr off_t kTailAt = (off_t{2} << 30) + 4096;  // beyond what one read moves
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, kTail.data(), kTail.size(), kTailAt),
              static_cast<ssize_t>(kTail.size()));
    ::close(fd);
  }
  const std::size_t size = static_cast<std::size_t>(kTailAt) + kTail.size();

  // Sized from the file first; then, with the buffer's room already larger than the file, read
  // without asking the size.
  std::string content;
  for (const bool regular_file : {false, true}) {
    ASSERT_TRUE(read_whole_file_into(AT_FDCWD, path.c_str(), regular_file, content));
    ASSERT_EQ(content.size(), size) << "regular_file " << regular_file;
    EXPECT_EQ(std::string_view(content).substr(static_cast<std::size_t>(kTailAt)), kTail);
    EXPECT_EQ(content.find_first_not_of('\0'), static_cast<std::size_t>(kTailAt));
  }
}

}  // namespace
}  // namespace vorlan::queue
