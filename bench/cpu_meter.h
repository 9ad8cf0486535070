// CPU time spent by this process and by the PostgreSQL server it talks to,
// between Start and the counters reported, so that a benchmark can show
// what one operation costs the machine: on shared cores the wall time
// follows the load, the CPU time much less.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velk::bench {

// User + system seconds of every thread of this process.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system seconds of the server on the Unix socket PGHOST names: its
// postmaster (found by the socket's lock file), the processes it runs now
// and those it has reaped. Negative when the server cannot be found (a
// server on another machine, or no lock file to read).
inline double ServerCpuSeconds() {
  const char* host = std::getenv("PGHOST");
  const char* port = std::getenv("PGPORT");
  if (host == nullptr || host[0] != '/') return -1;
  std::ifstream lock(std::string(host) + "/.s.PGSQL." + (port != nullptr ? port : "5432") +
                     ".lock");
  long postmaster = 0;
  if (!(lock >> postmaster) || postmaster <= 0) return -1;
  std::int64_t ticks = 0;
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // The fields after the command name in parentheses: state ppid ... with
    // utime, stime, cutime and cstime as fields 14 to 17 of the line.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    std::int64_t skip = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
    fields >> state >> ppid;
    for (int i = 5; i <= 13; ++i) fields >> skip;
    if (!(fields >> utime >> stime >> cutime >> cstime)) continue;
    const long pid = std::atol(name.c_str());
    if (pid == postmaster) {
      ticks += utime + stime + cutime + cstime;
      found = true;
    } else if (ppid == postmaster) {
      ticks += utime + stime;
    }
  }
  if (!found) return -1;
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Started before a benchmark's loop and reported after it, by one thread:
// client_cpu_ms per operation and, when the server is measured too,
// server_cpu_ms and cpu_ms (both).
class CpuMeter {
 public:
  explicit CpuMeter(bool withServer) : withServer_(withServer) {}
  void Start() {
    client_ = ProcessCpuSeconds();
    server_ = withServer_ ? ServerCpuSeconds() : -1;
  }
  void Report(benchmark::State& state, std::int64_t operations) const {
    if (operations <= 0) return;
    const double n = static_cast<double>(operations);
    const double client = (ProcessCpuSeconds() - client_) * 1e3 / n;
    state.counters["client_cpu_ms"] = client;
    const double server = withServer_ ? ServerCpuSeconds() : -1;
    if (server_ >= 0 && server >= 0) {
      state.counters["server_cpu_ms"] = (server - server_) * 1e3 / n;
      state.counters["cpu_ms"] = client + (server - server_) * 1e3 / n;
    }
  }

 private:
  bool withServer_;
  double client_ = 0;
  double server_ = -1;
};

}  // namespace velk::bench
