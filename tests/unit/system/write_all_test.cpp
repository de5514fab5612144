/*
 * Checks that a buffer is written whole or that the caller learns why not: a failure carries the
 * error number and the count of bytes left. Error number 0 there means that the system took
 * nothing yet reported no error, which the stop text words differently.
 */
#include "system/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/system_call_answer.h"
#include "system/file_descriptor.h"

namespace vorlan::system {
namespace {

// The span only borrows the text, which must outlive the write.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text));
}

// A pipe takes a large buffer in many short writes, while its reader drains it.
TEST(WriteAll, GoesOnAfterShortWritesUntilAllIsWritten) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor read_end(ends[0]);
  FileDescriptor write_end(ends[1]);
  // 1 MiB is more than a pipe holds by default, so the writer gets through only because the thread
  // below reads at the same time.
  std::string content(1 << 20, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 4096-byte chunks, so a lost or
  // swapped chunk shows in the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);

  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(read_end.get(), chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  const auto written = write_all(write_end.get(), bytes_of(content));
  // Closing the last write end gives the reader its end of file; joining first would wait forever.
  // The assertion comes after the join, since leaving with a joinable thread would end the
  // process.
  write_end.close();
  reader.join();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(received, content);
}

TEST(WriteAll, AFailedWriteGivesItsErrorAndWhatWasLeft) {
  // Opened for reading only, so the write fails with EBADF before a byte is taken and all 12 are
  // left.
  FileDescriptor read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const auto written = write_all(read_only.get(), bytes_of("twelve bytes"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().error_number, EBADF);
  EXPECT_EQ(written.error().left, 12u);
}

// A write to descriptor -1 would fail with EBADF, so success shows that none was tried.
TEST(WriteAll, NothingToWriteAsksNothing) { EXPECT_TRUE(write_all(-1, {}).has_value()); }

// A write that takes nothing without an error stops the loop instead of spinning on it. In a
// child process, which a watchdog ends if it spins.
TEST(WriteAll, AWriteThatTakesNothingStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!testing_support::make_writes_on_take_nothing(null.get())) std::_Exit(2);
        ::alarm(10);
        const auto written = write_all(null.get(), bytes_of("lost"));
        if (written) std::_Exit(1);
        std::fprintf(stderr, "error %d, %zu left\n", written.error().error_number,
                     written.error().left);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "error 0, 4 left");
}

TEST(WriteStoppedText, TellsTheSystemsErrorOrThatNothingWasTaken) {
  EXPECT_EQ(write_stopped_text("cannot write \"a.csv\"", {EFBIG, 10}),
            "cannot write \"a.csv\": File too large (os error 27)");
  EXPECT_EQ(write_stopped_text("writing the download", {0, 4096}),
            "writing the download: the system took none of the 4096 bytes left to write");
}

}  // namespace
}  // namespace vorlan::system
