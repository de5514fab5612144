// `queue_list` of three 40 MiB entries to the hosted application's page script, until the page
// holds the value, against the JSON road in the same run: the same list read by the queue and
// answered as the JSON the shell answered before frames (respond_entry_list), fetched and parsed by
// the page as the bridge did. The JSON road's handler sits behind the bare scheme (the switch that
// forces JSON lives here, not in the program): it skips the key, the access check and the
// dispatch, which cost microseconds.
//
// Around each step the page has the program mark its memory: idle is the resident size once the
// allocator has handed back what it holds free, the peak is the process's high-water mark, reset
// at the mark. The shell's peak above idle during the command is reported beside the payload bytes
// it carries. The command's rounds all run first, then the JSON road's: the JSON road leaves the
// engine's web process slower at every large step after it (seen: a command after one, two and
// three of them took 8, 16 and 24 s, alone 8 s each time), so interleaving would charge it to the
// command. The ratio is that of the medians. See hosted_page.h and page_rounds.h.

#include <malloc.h>

#include <cstdio>
#include <fstream>

#include "hosted_page.h"
#include "page_rounds.h"
#include "queue/queue.h"

namespace {

using namespace vorlan;

constexpr int kRounds = 3;
constexpr int kPauseMs = 2000;
constexpr std::size_t kEntries = 3;
constexpr std::size_t kPayloadBytes = 40 * 1024 * 1024;
const std::vector<std::string> kStepNames = {"command", "json"};

const std::string kSetup = R"(
    await bare('/prepare');
    function check(list) {
      if (list.length !== ENTRIES || list[2].key !== 'bench-list-2' ||
          list[2].payload.length !== PAYLOAD_BYTES) {
        throw new Error('queue_list did not give the entries back');
      }
    })";

const std::string kSteps = R"(
      command: async function () {
        await bare('/mark');
        check(await vorlanBridge.invoke('queue_list', {}));
        await bare('/peak_command');
      },
      json: async function () {
        await bare('/mark');
        check(await post('bare://localhost/list_json', 'application/json', '{}'));
        await bare('/peak_json');
      })";

std::string page() {
  std::string setup = kSetup;
  setup.replace(setup.find("ENTRIES"), 7, std::to_string(kEntries));
  setup.replace(setup.find("PAYLOAD_BYTES"), 13, std::to_string(kPayloadBytes));
  return bench::rounds_page("queue_list of large entries", setup, kSteps, kRounds, kPauseMs,
                            bench::StepOrder::grouped);
}

// A line of /proc/self/status, in KiB.
double status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr);
  }
  return 0;
}

double g_idle_kib = 0;
std::map<std::string, std::vector<double>> g_peaks_mib;  // by road

void mark_idle() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
  g_idle_kib = status_kib("VmRSS:");
}

void record_peak(const std::string& road) {
  g_peaks_mib[road].push_back((status_kib("VmHWM:") - g_idle_kib) / 1024);
}

void report(std::string_view text) {
  const auto& figures = bench::run_over_report(text, kStepNames, kRounds);
  const double payload_mib = static_cast<double>(kEntries * kPayloadBytes) / (1024 * 1024);
  std::printf("%zu entries of %zu bytes, medians of %d rounds:\n", kEntries, kPayloadBytes,
              kRounds);
  for (const std::string& name : kStepNames) {
    std::printf("  %-7s %.0f ms, shell peak above idle %.0f MiB; each round:", name.c_str(),
                bench::median_of(figures.at(name)), bench::median_of(g_peaks_mib[name]));
    for (double ms : figures.at(name)) std::printf(" %.0f", ms);
    std::printf(" ms\n");
  }
  // Grouped rounds are not pairs: the ratio is that of the medians.
  std::printf("ratio against the JSON road: %.3f (goal: at most 0.25)\n",
              bench::median_of(figures.at("command")) / bench::median_of(figures.at("json")));
  // The highest of the rounds: a bound holds in every round or not at all.
  const auto& peaks = g_peaks_mib["command"];
  std::printf("shell peak above idle: %.0f MiB, payload bytes: %.0f MiB (goal: at most 2x)\n",
              *std::max_element(peaks.begin(), peaks.end()), payload_mib);
}

void prepare() {
  for (std::size_t n = 0; n < kEntries; ++n) {
    std::vector<std::uint8_t> payload(kPayloadBytes);
    for (std::size_t i = 0; i < kPayloadBytes; ++i) {
      payload[i] = static_cast<std::uint8_t>((i + n) % 253);
    }
    auto put = queue::queue_put(bench::hosted_app_data(), "bench-list-" + std::to_string(n),
                                "photo", std::move(payload));
    if (!put) {
      std::fprintf(stderr, "queue_put: %s\n", put.error().c_str());
      std::_Exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::replay_rounds(
      {{"BM_QueueListLargeCommand", "command"}, {"BM_QueueListLargeJsonRoad", "json"}}, kRounds);
  bench::run_hosted_page(
      argc, argv, page(), report,
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t>) {
        if (path == "/prepare") prepare();
        if (path == "/mark") mark_idle();
        if (path == "/peak_command") record_peak("command");
        if (path == "/peak_json") record_peak("json");
        if (path == "/list_json") {
          auto answer = queue::respond_entry_list(queue::queue_list(bench::hosted_app_data(), {}));
          bench::answer_bare(request, answer ? *answer : "null");
          return;
        }
        bench::answer_bare(request, "null");
      });
}
