#pragma once

// The page of the benchmarks that time large calls: it runs a set-up script once, then rounds of
// named steps, each after a pause that lets the engine collect the garbage of the step before
// (which would otherwise be charged to whichever step comes next). Interleaved, the rounds
// alternate the order (forwards in even rounds, backwards in odd ones); grouped, each step runs
// all its rounds before the next step begins, for steps whose aftermath slows the engine for good.
// A first run of each step is a warm-up and is not counted. It reports "name=ms,ms,..." lines to
// bare://localhost/results, or "error=..." when anything fails.
//
// In the scripts, `post(url, type, body)` POSTs with the invocation key (fetched from
// bare://localhost/key, see hosted_page.h) and gives the parsed JSON reply, and `bare(path)` POSTs
// nothing to the bare scheme and gives the reply's text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "hosted_page.h"

namespace vorlan::bench {

enum class StepOrder { interleaved, grouped };

// `setup`: statements run once; `steps`: the members of an object literal, each
// `name: function () { ... }` returning a promise or nothing.
inline std::string rounds_page(std::string_view title, std::string_view setup,
                               std::string_view steps, int rounds, int pause_ms,
                               StepOrder order = StepOrder::interleaved) {
  std::string page = R"(<!doctype html><meta charset="utf-8"><title>)";
  page.append(title)
      .append(R"(</title><p>)")
      .append(title)
      .append(R"( benchmark</p><script>
(async function () {
  var KEY = '';
  function post(url, type, body) {
    return fetch(url, {method: 'POST', headers: {'Content-Type': type, 'Vorlan-Invoke-Key': KEY},
                       body: body})
      .then(function (response) { return response.text(); })
      .then(function (text) { return JSON.parse(text); });
  }
  function bare(path) {
    return fetch('bare://localhost' + path, {method: 'POST'})
      .then(function (response) { return response.text(); });
  }
  function report(text) { return fetch('bare://localhost/results', {method: 'POST', body: text}); }
  function pause(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
  async function time(step) {
    await pause()")
      .append(std::to_string(pause_ms))
      .append(R"();
    var start = performance.now();
    await step();
    return performance.now() - start;
  }
  try {
    KEY = await bare('/key');
)")
      .append(setup)
      .append(R"(
    var steps = {
)")
      .append(steps)
      .append(R"(
    };
    var names = Object.keys(steps), figures = {}, ROUNDS = )")
      .append(std::to_string(rounds))
      .append(R"(;
    names.forEach(function (name) { figures[name] = []; });
    if ()")
      .append(order == StepOrder::grouped ? "true" : "false")
      .append(R"() {
      for (var n = 0; n < names.length; n++) {
        for (var again = -1; again < ROUNDS; again++) {
          var took = await time(steps[names[n]]);
          if (again >= 0) figures[names[n]].push(took);
        }
      }
    } else {
      for (var round = -1; round < ROUNDS; round++) {
        var order = round % 2 === 0 ? names : names.slice().reverse();
        for (var k = 0; k < order.length; k++) {
          var ms = await time(steps[order[k]]);
          if (round >= 0) figures[order[k]].push(ms);
        }
      }
    }
    await report(names.map(function (name) {
      return name + '=' + figures[name].join(',');
    }).join('\n'));
  } catch (error) {
    await report('error=' + String(error));
  }
})();
</script>)");
  return page;
}

// The figures of a rounds page's report, by step name; ends the process (exit code 1) when the page
// failed or a step of `names` has not one figure for each of `rounds`.
inline std::map<std::string, std::vector<double>> round_figures(
    std::string_view text, const std::vector<std::string>& names, int rounds) {
  auto figures = parse_figures(text);
  for (const std::string& name : names) {
    if (figures.contains("error") || figures[name].size() != static_cast<std::size_t>(rounds)) {
      std::fprintf(stderr, "the page failed: %.*s\n", static_cast<int>(text.size()), text.data());
      std::_Exit(1);
    }
  }
  return figures;
}

// The figures of the rounds by step name, in milliseconds, kept for the benchmarks that replay
// them.
using RoundFigures = std::map<std::string, std::vector<double>>;
inline RoundFigures& reported_rounds() {
  static RoundFigures figures;
  return figures;
}

// Registers, for each (benchmark name, step), a manual-time benchmark of `rounds` iterations that
// replays that step's reported rounds. Call it from main, after benchmark::Initialize.
inline void replay_rounds(const std::vector<std::pair<std::string, std::string>>& benchmarks,
                          int rounds) {
  for (const auto& [name, step] : benchmarks) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [step](benchmark::State& state) { replay_times(state, reported_rounds().at(step), 1e3); })
        ->UseManualTime()
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond);
  }
}

// Takes a rounds page's report (see round_figures) and runs the registered benchmarks over it.
inline const RoundFigures& run_over_report(std::string_view text,
                                           const std::vector<std::string>& names, int rounds) {
  reported_rounds() = round_figures(text, names, rounds);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return reported_rounds();
}

// "ratio against <baseline_name>: <median of the rounds' ratios> (goal: at most <goal>)".
inline void print_ratio(const RoundFigures& figures, const std::string& ours,
                        const std::string& baseline, std::string_view baseline_name, double goal) {
  std::printf("ratio against %.*s: %.3f (goal: at most %g)\n",
              static_cast<int>(baseline_name.size()), baseline_name.data(),
              median_of(pair_ratios(figures.at(ours), figures.at(baseline))), goal);
}

// One line per step: "  each round, <name>: <ms> <ms> ... ms".
inline void print_each_round(const std::map<std::string, std::vector<double>>& figures,
                             const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::printf("  each round, %-9s:", name.c_str());
    for (double ms : figures.at(name)) std::printf(" %.0f", ms);
    std::printf(" ms\n");
  }
}

}  // namespace vorlan::bench
