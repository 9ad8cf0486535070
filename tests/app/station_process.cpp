#include "station_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace velk::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramFiles[] = {"VelkSN",      "modhive.so", "eZub.so",
                                         "Dskap.so",    "Dskap_ex.so", "imgweld"};

std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

StationProcess::StationProcess(const std::vector<std::string>& without) {
  signal(SIGPIPE, SIG_IGN);
  char root[] = "/tmp/velk-station-XXXXXX";
  if (mkdtemp(root) == nullptr) return;
  root_ = root;
  folder_ = root_ + "/bin";
  fs::create_directory(folder_);
  for (const char* name : kProgramFiles) {
    bool skip = false;
    for (const std::string& w : without) skip = skip || w == name;
    if (skip) continue;
    std::error_code ec;
    fs::copy_file(fs::path(VELKSN_PROGRAM_DIR) / name, fs::path(folder_) / name, ec);
  }
}

StationProcess::~StationProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (!root_.empty()) {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
}

void StationProcess::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string StationProcess::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool StationProcess::Exists(const std::string& name) const { return fs::exists(File(name)); }

void StationProcess::CopyExample(const std::string& setup) const {
  std::error_code ec;
  fs::copy(fs::path(VELKSN_EXAMPLES_DIR) / setup, folder_, fs::copy_options::recursive, ec);
}

bool StationProcess::Start(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  std::vector<std::string> changes = {"VELKSN_CODEPAGE=65001"};
  changes.insert(changes.end(), env.begin(), env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string& c : changes) changed = changed || NameOf(c) == NameOf(entry);
    if (!changed) environment.push_back(entry);
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bool later = false;  // a later change of the same variable wins
    for (std::size_t j = i + 1; j < changes.size(); ++j) {
      later = later || NameOf(changes[j]) == NameOf(changes[i]);
    }
    if (!later && changes[i].find('=') != std::string::npos) environment.push_back(changes[i]);
  }

  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return false;
  const std::string program = folder_ + "/VelkSN";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> rawArgs;
  for (std::string& a : argv) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);
  std::vector<char*> rawEnv;
  for (std::string& e : environment) rawEnv.push_back(e.data());
  rawEnv.push_back(nullptr);
  const std::string errors = root_ + "/stderr";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, rawArgs.data(), rawEnv.data());
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (spawned != 0) return false;
  pid_ = pid;
  return true;
}

void StationProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) {
    // The station has gone; the test sees it in its output.
  }
}

void StationProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void StationProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool StationProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      lines_.push_back(line);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool StationProcess::WaitFor(const std::string& prefix, std::string* found, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (seen_ < lines_.size()) {
      const std::string& line = lines_[seen_++];
      if (line.rfind(prefix, 0) == 0) {
        if (found != nullptr) *found = line;
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    std::string line;
    if (left <= 0 || !ReadLine(line, static_cast<int>(left))) return false;
  }
}

bool StationProcess::Sync() {
  Send("clear");
  return WaitFor("log cleared");
}

int StationProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // Keep reading so that a full output pipe cannot hold the station up.
    std::string line;
    while (ReadLine(line, 10)) {
    }
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
  }
  pid_ = -1;
  std::string line;
  while (ReadLine(line, 100)) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string StationProcess::Errors() const {
  std::ifstream in(root_ + "/stderr", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velk::test
