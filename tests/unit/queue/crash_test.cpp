// A writer killed at random moments never leaves a broken entry behind, and never loses a put that
// it had acknowledged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "queue/entry_codec.h"
#include "queue/queue.h"
#include "temp_dir.h"

namespace vorlan::queue {
namespace {

constexpr int kKeys = 6;

// Everything about a put follows from its key number and its generation, so a stored entry can be
// checked against the one put that wrote it.
std::vector<std::uint8_t> payload_for(int key, std::uint32_t generation) {
  std::mt19937 random(generation * 31 + static_cast<std::uint32_t>(key));
  std::vector<std::uint8_t> payload(random() % 20000);
  for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
  return payload;
}

std::string key_name(int key) { return "key-" + std::to_string(key); }

struct Ack {
  std::uint32_t key;
  std::uint32_t generation;
};

// The child: puts forever, reporting each acknowledged put through the pipe.
[[noreturn]] void put_forever(const AppDataDirectory& app, int ack_fd, std::uint32_t generation) {
  for (int key = 0;; key = (key + 1) % kKeys, ++generation) {
    auto put = queue_put(app, key_name(key), "g" + std::to_string(generation),
                         payload_for(key, generation));
    if (!put) _exit(2);
    const Ack ack{static_cast<std::uint32_t>(key), generation};
    if (write(ack_fd, &ack, sizeof ack) != sizeof ack) _exit(3);
  }
}

// Removes the partial files in `dir` and gives how many there were.
int remove_partial_files(const std::filesystem::path& dir) {
  int removed = 0;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
    if (item.path().extension() == ".partial") {
      std::filesystem::remove(item.path());
      ++removed;
    }
  }
  return removed;
}

TEST(QueueCrash, KilledWriterLeavesOldOrNewCompleteEntries) {
  test_support::TempDir temp;
  const AppDataDirectory app = temp.path() / "app";
  const std::filesystem::path dir = temp.path() / "app" / "offline-queue";
  std::mt19937 random(12345);
  std::map<int, std::uint32_t> acknowledged;  // key -> latest acknowledged generation
  // Kills that landed while a put was writing its file: a partial file is left behind.
  int kills_mid_write = 0;

  for (int run = 0; run < 40; ++run) {
    // A partial file left by the previous run would be counted again.
    remove_partial_files(dir);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::uint32_t first_generation = static_cast<std::uint32_t>(run) * 1'000'000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      put_forever(app, pipe_fds[1], first_generation);
    }
    close(pipe_fds[1]);
    // Wait for the writer's first acknowledged put, so that a slow start on a loaded machine
    // cannot make every kill land before the writer did anything.
    Ack ack;
    ASSERT_EQ(read(pipe_fds[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack))
        << "the writer never got a put done";
    acknowledged[static_cast<int>(ack.key)] = ack.generation;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;
    if (remove_partial_files(dir) > 0) ++kills_mid_write;

    while (read(pipe_fds[0], &ack, sizeof ack) == sizeof ack) {
      acknowledged[static_cast<int>(ack.key)] = ack.generation;
    }
    close(pipe_fds[0]);

    for (int key = 0; key < kKeys; ++key) {
      const std::filesystem::path path = dir / (key_name(key) + ".entry");
      if (!std::filesystem::exists(path)) {
        EXPECT_EQ(acknowledged.count(key), 0u) << "an acknowledged put vanished: " << path;
        continue;
      }
      const auto entry = decode_queue_entry(test_support::read_file(path));
      ASSERT_TRUE(entry) << "run " << run << ": " << path << " holds a broken entry";
      ASSERT_EQ(entry->key, key_name(key));
      ASSERT_TRUE(entry->kind.starts_with("g"));
      const auto generation = static_cast<std::uint32_t>(std::stoul(entry->kind.substr(1)));
      EXPECT_EQ(entry->payload, payload_for(key, generation)) << "a mixture of two puts";
      if (acknowledged.count(key)) {
        EXPECT_GE(generation, acknowledged[key]) << "an acknowledged put was lost";
      }
    }
  }
  // Much of a put is spent writing and syncing its file (here 14 to 22 of 40 kills landed there);
  // a run whose kills all fell between puts would prove nothing.
  EXPECT_GE(kills_mid_write, 5);
}

}  // namespace
}  // namespace vorlan::queue
