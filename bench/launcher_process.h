#pragma once

// What the start and memory benchmarks share: the two programs they compare, each started as a
// process of its own with a profile of its own, and a loopback server standing in for VORLAN's
// server, which sees the moment the launcher's script asks for "/manifest.json".

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace vorlan::bench {

using Clock = std::chrono::steady_clock;

// Runs the calling program again under a virtual display and a session bus of its own when there
// is no display: the shell's notification plugin talks to the session bus, and both programs must
// see the same one. Without -noreset, the display server's signal on each reset could cut short
// xvfb-run's own cleanup and turn the program's exit code into xvfb-run's 5.
inline void ensure_display(int argc, char** argv) {
  if (std::getenv("DISPLAY") != nullptr) return;
  std::vector<char*> again{const_cast<char*>("xvfb-run"),
                           const_cast<char*>("-a"),
                           const_cast<char*>("-s"),
                           const_cast<char*>("-screen 0 1600x1000x24 -noreset"),
                           const_cast<char*>("dbus-run-session"),
                           const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
  again.push_back(nullptr);
  execvp("xvfb-run", again.data());
  std::perror("xvfb-run");
  std::exit(1);
}

// A socket listening on 127.0.0.1, on a port of the system's choosing, written to `port`; the
// benchmark ends, naming `what`, where it cannot have one.
inline int listen_on_loopback(int backlog, int& port, const char* what) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror(what);
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return listener;
}

// What a client sent up to the end of its request's head (or until it stopped sending).
inline std::string read_request_head(int client) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(client, chunk, sizeof chunk);
    if (got <= 0) break;
    request.append(chunk, static_cast<std::size_t>(got));
  }
  return request;
}

// A loopback HTTP server on a port of the system's choosing, standing in for VORLAN's server. It
// records when a request for "/manifest.json" arrives. Answering lets the launcher go on to the
// server, which answers every other path with `page` (start benchmark, page benchmarks); holding
// keeps the launcher on screen (memory benchmark).
class LoopbackServer {
 public:
  enum class Manifest { answer, hold };

  explicit LoopbackServer(Manifest manifest,
                          std::string page = "<!doctype html><title>VORLAN</title><p>hosted")
      : manifest_(manifest), page_(std::move(page)) {
    listener_ = listen_on_loopback(64, port_, "loopback server");
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (int held : held_) ::close(held);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Forgets the last request, before a new process starts.
  void reset() {
    std::lock_guard lock(mutex_);
    manifest_at_.reset();
  }

  // When the next request for the manifest arrived, or nothing after `limit`.
  std::optional<Clock::time_point> wait_for_manifest(Clock::duration limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return manifest_at_.has_value(); });
    return manifest_at_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // shut down
      const std::string request = read_request_head(client);
      const bool manifest = request.starts_with("GET /manifest.json ");
      if (manifest) {
        std::lock_guard lock(mutex_);
        if (!manifest_at_) manifest_at_ = Clock::now();
        arrived_.notify_all();
      }
      if (manifest && manifest_ == Manifest::hold) {
        held_.push_back(client);
        continue;
      }
      const std::string& body = manifest ? kManifest : page_;
      const std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                (manifest ? "application/json" : "text/html; charset=utf-8") +
                                "\r\nAccess-Control-Allow-Origin: *\r\n" +
                                "Content-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      [[maybe_unused]] ssize_t sent = ::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }

  inline static const std::string kManifest = "{}";
  Manifest manifest_;
  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> held_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<Clock::time_point> manifest_at_;
};

// One side of a comparison: a program, its arguments, and a HOME and XDG folders of its own that
// persist between its runs, as a user's do.
struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::filesystem::path home;
};

inline Program make_program(std::string name, std::vector<std::string> argv,
                            const ScratchDir& scratch) {
  Program program{std::move(name), std::move(argv), scratch.path() / "home"};
  program.home += "-" + program.name;
  for (const char* sub : {"", "/data", "/cache", "/config"}) {
    std::filesystem::create_directories(program.home.string() + sub);
  }
  return program;
}

// A running program, in a process group of its own so that the engine's processes go with it.
class Running {
 public:
  Running(const Program& program, const std::string& server_url) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.starts_with("HOME=") || text.starts_with("XDG_") ||
          text.starts_with("VORLAN_URL=")) {
        continue;
      }
      env_text.emplace_back(text);
    }
    const std::string home = program.home.string();
    env_text.push_back("HOME=" + home);
    env_text.push_back("XDG_DATA_HOME=" + home + "/data");
    env_text.push_back("XDG_CACHE_HOME=" + home + "/cache");
    env_text.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env_text.push_back("VORLAN_URL=" + server_url);
    env_text.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> env;
    for (std::string& text : env_text) env.push_back(text.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text = program.argv;
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine's warnings would drown the figures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    started_ = Clock::now();
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), env.data()) != 0) {
      std::perror(argv[0]);
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

 private:
  pid_t pid_ = -1;
  Clock::time_point started_;
};

// VmRSS of a process, in KiB; 0 when it cannot be read.
inline long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The processes whose short name starts with `name` in the process group `group`.
inline std::vector<pid_t> group_processes(pid_t group, std::string_view name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid pgrp ...
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    int ppid = 0, pgrp = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && comm.starts_with(name)) found.push_back(std::stoi(pid_text));
  }
  return found;
}

}  // namespace vorlan::bench
