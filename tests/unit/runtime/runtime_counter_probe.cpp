// Prints the numbers of a job, a task and a job started in a fresh process, in that order.
#include <cstdio>
#include <future>

#include "runtime/runtime.h"

namespace {

vorlan::runtime::Task finish(std::promise<void> done) {
  done.set_value();
  co_return;
}

}  // namespace

int main() {
  using namespace vorlan::runtime;
  Runtime& runtime = global_runtime();
  auto first_job = runtime.spawn_blocking([] {});
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  TaskId task = runtime.spawn(finish(std::move(done)));
  auto second_job = runtime.spawn_blocking([] {});
  finished.wait();
  if (!first_job || !second_job) return 1;
  std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(first_job->id()),
              static_cast<unsigned long long>(task),
              static_cast<unsigned long long>(second_job->id()));
  return 0;
}
