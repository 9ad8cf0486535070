#include "devsim_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace velk::test {

DevSim::DevSim(const std::vector<std::string>& args) {
  char root[] = "/tmp/velk-devsim-XXXXXX";
  if (mkdtemp(root) == nullptr) return;
  root_ = root;
  folder_ = root_ + "/sim";
  std::vector<std::string> argv = {std::string(VELKSN_PROGRAM_DIR) + "/velk-devsim", "--control",
                                   "--dir", folder_};
  argv.insert(argv.end(), args.begin(), args.end());
  // A simulator that has already ended (a finished scenario) does not take
  // the test down with it when it is told to quit: Start turns the SIGPIPE
  // of that write into a failed write.
  child_.Start(argv, {});
}

DevSim::~DevSim() {
  Stop();
  child_.Close();
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string DevSim::PathOf(const std::string& name) const {
  return "sim:" + folder_ + "/" + name + ".sock";
}

void DevSim::Command(const std::string& line) { child_.WriteLine(line); }

bool DevSim::WaitFor(const std::string& wanted, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (!child_.ReadLine(line, static_cast<int>(left))) return false;
    if (line == wanted) return true;
  }
  return false;
}

void DevSim::Kill() { child_.Kill(); }

void DevSim::Stop() {
  if (!child_.running()) return;
  Command("quit");
  if (child_.Reap(2000) == -1) child_.Kill();
}

}  // namespace velk::test
