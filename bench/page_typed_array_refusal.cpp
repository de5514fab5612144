// A typed array inside a call's arguments, refused: `queue_put` from the hosted application's page
// with a 40 MiB Uint8Array as its payload, against the same call with a 5-byte one, in the same
// run. The command refuses both with the same message (a typed array is no array of numbers); what
// is measured is how long the page waits for the refusal, which must not grow with the array.
// Interleaved rounds of 20 calls of each; the ratio is the median of the rounds' ratios.
//
// Around one more refusal of the 40 MiB array in each round, the program marks the memory of the
// engine's web processes (the page's among them): the resident size of each, and its high-water
// mark reset there. The growth is the highest mark above that size, beside the payload's bytes.
// See hosted_page.h and page_rounds.h.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "hosted_page.h"
#include "page_rounds.h"

namespace {

using namespace vorlan;

constexpr int kRounds = 15;
constexpr int kPauseMs = 300;
constexpr std::size_t kPayloadBytes = 40 * 1024 * 1024;
constexpr int kCallsPerStep = 20;
const std::vector<std::string> kStepNames = {"large", "small", "memory"};

const std::string kSetup = R"(
    var MESSAGE = 'command queue_put could not read its argument payload: an array of whole ' +
                  'numbers from 0 to 255 was expected';
    var large = new Uint8Array(PAYLOAD_BYTES);
    for (var i = 0; i < PAYLOAD_BYTES; i++) large[i] = i % 256;
    var small = new Uint8Array([1, 2, 3, 4, 5]);
    function refused(payload) {
      return vorlanBridge.invoke('queue_put', {key: 'bench-typed', kind: 'photo', payload: payload})
        .then(function () { throw new Error('the typed array was stored'); },
              function (error) {
                if (error !== MESSAGE) throw new Error('refused with ' + JSON.stringify(error));
              });
    }
    // The page's clock counts whole milliseconds: a step is several refusals in a row.
    async function refusedAgain(payload) {
      for (var n = 0; n < CALLS; n++) await refused(payload);
    })";

const std::string kSteps = R"(
      large: function () { return refusedAgain(large); },
      small: function () { return refusedAgain(small); },
      memory: async function () {
        await bare('/mark');
        await refused(large);
        await bare('/peak');
      })";

std::string page() {
  std::string setup = kSetup;
  const std::string size = std::to_string(kPayloadBytes);
  setup.replace(setup.find("PAYLOAD_BYTES"), 13, size);
  setup.replace(setup.find("PAYLOAD_BYTES"), 13, size);
  setup.replace(setup.find("CALLS"), 5, std::to_string(kCallsPerStep));
  return bench::rounds_page("typed array refusal", setup, kSteps, kRounds, kPauseMs);
}

// A line of /proc/<pid>/status, in KiB; 0 when it cannot be read.
double status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr);
  }
  return 0;
}

std::map<pid_t, double> g_marked_kib;  // each web process's resident size at the mark
std::vector<double> g_growth_mib;

void mark() {
  g_marked_kib.clear();
  for (pid_t web : bench::group_processes(::getpgrp(), "WebKitWebProces")) {
    std::ofstream("/proc/" + std::to_string(web) + "/clear_refs") << "5";
    g_marked_kib[web] = status_kib(web, "VmRSS:");
  }
}

void record_growth() {
  if (g_marked_kib.empty()) {
    std::fprintf(stderr, "no web process of the engine was found in the process group\n");
    std::_Exit(1);
  }
  double growth = 0;
  for (const auto& [web, marked] : g_marked_kib) {
    growth = std::max(growth, status_kib(web, "VmHWM:") - marked);
  }
  g_growth_mib.push_back(growth / 1024);
}

void report(std::string_view text) {
  const auto& figures = bench::run_over_report(text, kStepNames, kRounds);
  const double payload_mib = static_cast<double>(kPayloadBytes) / (1024 * 1024);
  std::printf(
      "a %zu-byte and a 5-byte Uint8Array refused, %d calls a round, medians of %d rounds:\n",
      kPayloadBytes, kCallsPerStep, kRounds);
  std::printf("  40 MiB %.2f ms a call (goal: under 1000 ms), 5 bytes %.2f ms a call\n",
              bench::median_of(figures.at("large")) / kCallsPerStep,
              bench::median_of(figures.at("small")) / kCallsPerStep);
  bench::print_each_round(figures, {"large", "small"});
  std::printf("  the page's memory growth in each round, the warm-up first:");
  for (double mib : g_growth_mib) std::printf(" %.1f", mib);
  std::printf(" MiB\n");
  // The highest of the rounds: a bound holds in every round or not at all.
  std::printf("the page's memory growth: %.1f MiB, payload bytes: %.0f MiB (goal: at most 1x)\n",
              *std::max_element(g_growth_mib.begin(), g_growth_mib.end()), payload_mib);
  bench::print_ratio(figures, "large", "small", "the 5-byte refusal", 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::replay_rounds({{"BM_Refused40MiBUint8ArrayTimes20", "large"},
                        {"BM_Refused5ByteUint8ArrayTimes20", "small"}},
                       kRounds);
  bench::run_hosted_page(
      argc, argv, page(), report,
      [](WebKitURISchemeRequest* request, std::string_view path, std::vector<std::uint8_t>) {
        if (path == "/mark") mark();
        if (path == "/peak") record_growth();
        bench::answer_bare(request, "null");
      });
}
