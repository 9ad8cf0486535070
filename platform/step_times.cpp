#include "platform/step_times.h"

#include <chrono>
#include <cstdio>

#include "platform/settings_table.h"

namespace plat {

namespace {

struct StepLog {
  std::FILE* file = nullptr;
  std::chrono::steady_clock::time_point opened;

  StepLog() {
    const char* path = EnvironmentValue(kEnvStepTimes);
    if (path == nullptr || *path == '\0') return;
    file = std::fopen(path, "a");
    opened = std::chrono::steady_clock::now();
  }
  ~StepLog() {
    if (file != nullptr) std::fclose(file);
  }
};

StepLog& Log() {
  static StepLog log;
  return log;
}

}  // namespace

void MarkStep(const char* name) {
  StepLog& log = Log();
  if (log.file == nullptr) return;
  // Each thread's steps follow one another (a gang's slots burn side by
  // side): a mark ends the step since the previous mark of its own thread.
  thread_local std::chrono::steady_clock::time_point last = log.opened;
  const auto now = std::chrono::steady_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
  // Flushed per line: a profile run may end the process at any time. One
  // call per line, so lines of several threads never mix.
  std::fprintf(log.file, "%s %lld\n", name, static_cast<long long>(us));
  std::fflush(log.file);
  last = std::chrono::steady_clock::now();
}

}  // namespace plat
