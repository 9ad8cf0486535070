/*
 * Runs a program as a child process, with pipes to its standard input and from its standard
 * output, and reads its output line by line under time limits. Start sets up the pipes and the
 * process; bytes that are read collect in pending_ until ReadLine can cut off a full line. A pid_
 * above 0 means there is a child that still has to be waited for, and both Reap and Kill reset it
 * once that is done.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

extern char** environ;

namespace velk::test {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Never negative, because poll takes a negative timeout as no limit. Less than a whole millisecond
// counts as 0.
int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The pointers lead into the strings passed in, which must stay alive and unchanged while the list
// is used. The null at the end is what posix_spawn stops at.
std::vector<char*> RawList(std::vector<std::string>& strings) {
  std::vector<char*> raw;
  for (std::string& s : strings) raw.push_back(s.data());
  raw.push_back(nullptr);
  return raw;
}

}  // namespace

ChildProcess::~ChildProcess() { Close(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
  Close();
  if (argv.empty()) return false;
  // Writing to a child that has ended then fails with an error instead of killing this process.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these ends out of other children; dup2 clears the flag on the child's own
  // copies.
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> rawArgs = RawList(args);
  std::vector<std::string> environment;
  std::vector<char*> rawEnv;
  if (options.environment != nullptr) {
    environment = *options.environment;
    rawEnv = RawList(environment);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  if (!options.errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The actions run in order, so a relative errorFile is resolved before the change of folder and
  // a relative program path after it.
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, rawArgs.data(),
                                  options.environment != nullptr ? rawEnv.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. While this process held fromChild[1] open, reading would never
  // reach the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return false;
  }
  pid_ = pid;
  in_ = toChild[1];
  out_ = fromChild[0];
  return true;
}

void ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) {
    // The program has ended; its output tells.
  }
}

void ChildProcess::CloseInput() { CloseFd(in_); }

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = After(timeoutMs);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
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

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

// Returns the raw wait status, or -1 without a child or when time runs out. A timeout of 0 checks
// once.
int ChildProcess::Reap(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = After(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    if (MsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // The system may reuse the number once the child is waited for, so Signal must not see it again.
  pid_ = -1;
}

// Reads while it waits, since a child facing a full pipe would block and never exit. Death by a
// signal is returned as 128 plus its number, so SIGKILL, 9, gives 137.
int ChildProcess::WaitForExit(int timeoutMs, std::vector<std::string>& lines) {
  if (pid_ <= 0) return -1;
  const auto deadline = After(timeoutMs);
  int status = -1;
  for (;;) {
    std::string line;
    while (ReadLine(line, 10)) lines.push_back(line);
    status = Reap(0);
    if (status != -1) break;
    if (MsLeft(deadline) == 0) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::Close() {
  // The child goes first, then its pipes; pending_ is emptied so that a later Start does not read
  // old output.
  Kill();
  CloseFd(in_);
  CloseFd(out_);
  pending_.clear();
}

}  // namespace velk::test
