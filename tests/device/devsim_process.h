// Runs velk-devsim from the program folder in a private temporary simulator
// folder, talks to it over its control input and reads its event lines.
// The process is ended and the folder removed when the object goes.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace velk::test {

class DevSim {
 public:
  // Starts velk-devsim --control --dir <temp> with args. started() tells
  // whether it came up.
  explicit DevSim(const std::vector<std::string>& args = {});
  ~DevSim();
  DevSim(const DevSim&) = delete;
  DevSim& operator=(const DevSim&) = delete;

  bool started() const { return child_.running(); }
  const std::string& folder() const { return folder_; }
  // The device path of device name: "sim:<folder>/<name>.sock".
  std::string PathOf(const std::string& name) const;

  // Sends one control line.
  void Command(const std::string& line);
  // Waits up to timeoutMs for the event line (skipping others); false on
  // timeout or end of output.
  bool WaitFor(const std::string& line, int timeoutMs = 3000);
  // Ends the process (quit, then SIGKILL after a grace period).
  void Stop();
  // Kills the process at once, leaving its sockets behind as a crash does.
  void Kill();

 private:
  std::string root_;
  std::string folder_;
  ChildProcess child_;
};

}  // namespace velk::test
