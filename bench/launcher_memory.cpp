// Resident memory with the launcher on screen: the program's own process plus the engine's web
// process, for `vorlan-desktop` against the bare program (bare_launcher.cpp) showing the same
// page. The server holds the launcher's manifest request unanswered, so the launcher stays on its
// "Connecting" panel; the sizes are read a fixed while after that request arrived, when the page
// has settled. Both programs run alternately, several times each, with profiles of their own.
//
// The last line is the difference of the medians in MiB (goal: at most 5 MiB more). Needs a
// display: without DISPLAY it runs itself again under `xvfb-run -a` with a session bus of its own.

#include <algorithm>
#include <cstdio>

#include "launcher_process.h"

namespace {

using namespace vorlan::bench;

constexpr int kRuns = 5;
constexpr auto kSettle = std::chrono::milliseconds(2500);

struct Resident {
  long own_kib = 0;
  long web_kib = 0;
  long total() const { return own_kib + web_kib; }
};

Resident resident_once(LoopbackServer& server, const Program& program) {
  server.reset();
  Running running(program, server.url());
  if (!server.wait_for_manifest(std::chrono::seconds(30))) {
    std::fprintf(stderr, "%s never asked for the manifest\n", program.name.c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(kSettle);
  Resident resident;
  resident.own_kib = resident_kib(running.pid());
  for (pid_t web : group_processes(running.pid(), "WebKitWebProces")) {
    resident.web_kib += resident_kib(web);
  }
  if (resident.own_kib == 0 || resident.web_kib == 0) {
    std::fprintf(stderr, "%s: no resident size for the program or its web process\n",
                 program.name.c_str());
    std::exit(1);
  }
  return resident;
}

double median_mib(std::vector<long> kib) {
  std::sort(kib.begin(), kib.end());
  return static_cast<double>(kib[kib.size() / 2]) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  ensure_display(argc, argv);
  ScratchDir scratch;
  LoopbackServer server(LoopbackServer::Manifest::hold);
  const Program shell = make_program("shell", {VORLAN_DESKTOP}, scratch);
  const Program bare = make_program("bare", {BARE_LAUNCHER, LAUNCHER_PAGE}, scratch);
  resident_once(server, shell);  // each creates its profile
  resident_once(server, bare);

  std::vector<long> shell_own, shell_web, shell_total, bare_own, bare_web, bare_total;
  for (int run = 0; run < kRuns; ++run) {
    const Resident a = resident_once(server, shell);
    const Resident b = resident_once(server, bare);
    shell_own.push_back(a.own_kib);
    shell_web.push_back(a.web_kib);
    shell_total.push_back(a.total());
    bare_own.push_back(b.own_kib);
    bare_web.push_back(b.web_kib);
    bare_total.push_back(b.total());
  }
  std::printf("median resident memory with the launcher shown (%d runs each):\n", kRuns);
  std::printf("  shell: own process %.1f MiB, web process %.1f MiB, together %.1f MiB\n",
              median_mib(shell_own), median_mib(shell_web), median_mib(shell_total));
  std::printf("  bare:  own process %.1f MiB, web process %.1f MiB, together %.1f MiB\n",
              median_mib(bare_own), median_mib(bare_web), median_mib(bare_total));
  const double more = median_mib(shell_total) - median_mib(bare_total);
  std::printf("ratio shell/bare: %.3f; shell uses %.1f MiB more (goal: at most 5 MiB more)\n",
              median_mib(shell_total) / median_mib(bare_total), more);
}
