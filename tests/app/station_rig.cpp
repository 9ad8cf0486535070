#include "station_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process_list.h"
#include "tests/image/test_util.h"

extern char** environ;

namespace velk::test {
namespace fs = std::filesystem;

namespace {

int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

std::chrono::steady_clock::time_point After(int timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Reaps pid within timeoutMs; its wait status, or -1 when it is still running.
int Reap(pid_t pid, int timeoutMs) {
  const auto deadline = After(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (MsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Simulator::Simulator(const std::string& folder, const std::vector<std::string>& args) {
  signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  const std::string program = std::string(VELKSN_PROGRAM_DIR) + "/velk-devsim";
  std::vector<std::string> argv = {program, "--dir", folder};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, raw.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

Simulator::~Simulator() {
  Stop();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

void Simulator::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) {
    // The simulator has ended; WaitFor tells.
  }
}

bool Simulator::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = After(timeoutMs);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      events_.push_back(line);
      return true;
    }
    const int left = MsLeft(deadline);
    if (left == 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool Simulator::WaitFor(const std::string& wanted, int timeoutMs) {
  const auto deadline = After(timeoutMs);
  for (;;) {
    while (seen_ < events_.size()) {
      if (events_[seen_++] == wanted) return true;
    }
    std::string line;
    if (!ReadLine(line, MsLeft(deadline))) return false;
  }
}

int Simulator::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = After(timeoutMs);
  int status = -1;
  for (;;) {
    std::string line;
    while (ReadLine(line, 10)) {
    }
    status = Reap(pid_, 0);
    if (status != -1 || MsLeft(deadline) == 0) break;
  }
  if (status == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  return status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void Simulator::Stop() {
  if (pid_ <= 0) return;
  // SIGTERM unplugs every device, whether or not the simulator is steered.
  kill(pid_, SIGTERM);
  if (Reap(pid_, 3000) == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

Summary ParseSummary(const std::string& line) {
  Summary items;
  std::string rest;
  if (line.rfind(kSummaryLine, 0) == 0) {
    rest = line.substr(kSummaryLine.size());
  } else if (line.rfind(kReadLine, 0) == 0) {
    rest = line.substr(kReadLine.size());
  } else {
    return items;
  }
  const std::string separator = "\\r\\n";
  std::size_t at = 0;
  for (std::size_t end; (end = rest.find(separator, at)) != std::string::npos;
       at = end + separator.size()) {
    const std::string entry = rest.substr(at, end - at);
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      items.emplace_back(entry, "");
    } else {
      items.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    }
  }
  if (at != rest.size()) items.emplace_back("(unterminated)", rest.substr(at));
  return items;
}

std::vector<Summary> SummariesIn(const std::vector<std::string>& lines) {
  std::vector<Summary> summaries;
  for (const std::string& l : lines) {
    if (l.rfind(kSummaryLine, 0) == 0) summaries.push_back(ParseSummary(l));
  }
  return summaries;
}

StationRig::StationRig(const std::string& setup)
    : simDir_(work_.File("sim")), station_(std::make_unique<StationProcess>()) {
  fs::create_directory(simDir_);
  fs::permissions(simDir_, fs::perms::owner_all);
  if (!setup.empty()) station_->CopyExample(setup);
}

bool StationRig::StartStation(const std::vector<std::string>& env) {
  std::vector<std::string> all = {"VELKSN_SIM_DIR=" + simDir_};
  all.insert(all.end(), env.begin(), env.end());
  if (station_->Start({"--headless", "--simulate"}, all) && station_->WaitFor("ready ")) return true;
  // A station ends at start, silently, while another copy runs anywhere on
  // the machine: say so rather than leave a bare timeout.
  if (plat::IsProcessRunning("VelkSN") == 1) {
    ADD_FAILURE() << "another VelkSN runs on this machine; a station ends at start while one does";
  }
  return false;
}

int StationRig::CloseStation() {
  station_->Send("close");
  return station_->Wait();
}

std::string StationRig::Transcript() const {
  std::string text = "station output:\n";
  for (const std::string& l : station_->lines()) text += "  " + l + "\n";
  return text + "error output:\n" + station_->Errors();
}

std::unique_ptr<Simulator> StationRig::StartSimulator(const std::vector<std::string>& args) {
  return std::make_unique<Simulator>(simDir_, args);
}

std::string StationRig::ImageOf(const std::string& device) const {
  std::ifstream in(simDir_ + "/" + device + ".area", std::ios::binary);
  std::string area(std::istreambuf_iterator<char>(in), {});
  if (area.size() < 1028) return "";
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) {
    length = (length << 8) | static_cast<unsigned char>(area[1024 + static_cast<std::size_t>(i)]);
  }
  if (length < 1028 || length > area.size()) return "";
  const std::string image = work_.File(device + ".img");
  std::ofstream(image, std::ios::binary | std::ios::trunc).write(area.data(), length);
  return image;
}

std::string StationRig::CheckImage(const std::string& device,
                                   const std::map<std::string, std::string>& files) const {
  const std::string image = ImageOf(device);
  if (image.empty()) return device + ": no image with a stored length that fits its area";
  std::string problems;
  if (const std::string fsck = imagetest::FsckProblems(image); !fsck.empty()) {
    problems += device + ": fsck.fat -n: " + fsck;
  }
  if (const int r = imagetest::StrictMdir(image, true); r != 0) {
    problems += device + ": mdir exit code " + std::to_string(r) + "\n";
  }
  const std::string expected = work_.File(device + ".expected");
  imagetest::RemoveTree(expected);
  imagetest::MakeDirs(expected);
  imagetest::WriteTree(expected, imagetest::FileTree(files.begin(), files.end()));
  if (const std::string diff = imagetest::McopyDiff(image, expected, work_.File(device + ".out"));
      !diff.empty()) {
    problems += device + ": files: " + diff;
  }
  return problems;
}

}  // namespace velk::test
