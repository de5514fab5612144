// Start: from the moment the process is started until the launcher's script asks the server for
// "/manifest.json", seen from outside by the server, for `vorlan-desktop` against the bare program
// (bare_launcher.cpp) showing the same page. Each has its own profile, kept between its runs (the
// first run of each, which creates the profile, is a warm-up); the server answers, so the launcher
// goes on to it, and the process is then ended.
//
// The two are started in pairs, one right after the other, the order alternating. A pair's ratio
// is what a shared machine's changing load moves least; the ratio reported is the median of the
// pairs' ratios, and its last line. Needs a display: without DISPLAY it runs itself again under
// `xvfb-run -a` with a session bus of its own.

#include <cstdio>

#include "launcher_process.h"

namespace {

using namespace vorlan::bench;

constexpr int kPairs = 15;
constexpr auto kLimit = std::chrono::seconds(30);

// Milliseconds from the start of the process to the manifest request.
double start_once(LoopbackServer& server, const Program& program) {
  server.reset();
  Running running(program, server.url());
  const auto arrived = server.wait_for_manifest(kLimit);
  if (!arrived) {
    std::fprintf(stderr, "%s never asked for the manifest\n", program.name.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(*arrived - running.started()).count();
}

std::vector<double> g_shell_ms;
std::vector<double> g_bare_ms;

void BM_ShellStart(benchmark::State& state) { replay_times(state, g_shell_ms, 1e3); }
void BM_BareStart(benchmark::State& state) { replay_times(state, g_bare_ms, 1e3); }
BENCHMARK(BM_ShellStart)->UseManualTime()->Iterations(kPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStart)->UseManualTime()->Iterations(kPairs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ensure_display(argc, argv);
  benchmark::Initialize(&argc, argv);
  ScratchDir scratch;
  LoopbackServer server(LoopbackServer::Manifest::answer);
  const Program shell = make_program("shell", {VORLAN_DESKTOP}, scratch);
  const Program bare = make_program("bare", {BARE_LAUNCHER, LAUNCHER_PAGE}, scratch);
  start_once(server, shell);  // each creates its profile
  start_once(server, bare);

  std::vector<double> ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    double shell_ms, bare_ms;
    if (pair % 2 == 0) {
      shell_ms = start_once(server, shell);
      bare_ms = start_once(server, bare);
    } else {
      bare_ms = start_once(server, bare);
      shell_ms = start_once(server, shell);
    }
    g_shell_ms.push_back(shell_ms);
    g_bare_ms.push_back(bare_ms);
    ratios.push_back(shell_ms / bare_ms);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("median start until the manifest request: shell %.1f ms, bare %.1f ms (%d pairs)\n",
              median_of(g_shell_ms), median_of(g_bare_ms), kPairs);
  std::printf("ratio shell/bare, median of the pairs: %.3f (goal: at most 1.1)\n",
              median_of(ratios));
}
