// A child program with its standard input and output on pipes: lines are
// written to it and read back with a deadline, and every wait for it to end
// is bounded. The process is killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velk::test {

class ChildProcess {
 public:
  struct Options {
    // The whole environment of the program; null passes this process's on.
    const std::vector<std::string>* environment = nullptr;
    // Its current folder; empty keeps this process's.
    std::string directory;
    // A file that takes its error output; empty shares this process's.
    std::string errorFile;
  };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with argv. A write to a program that has ended fails
  // instead of raising SIGPIPE in this process from then on.
  bool Start(const std::vector<std::string>& argv, const Options& options);
  bool running() const { return pid_ > 0; }

  // Sends text and a newline; a program that has gone is passed over.
  void WriteLine(const std::string& line);
  void CloseInput();
  // The next output line (without its newline); false when none came
  // within timeoutMs or the output has ended.
  bool ReadLine(std::string& line, int timeoutMs);

  void Signal(int sig);
  // Reaps the program within timeoutMs; its wait status, or -1 while it
  // still runs.
  int Reap(int timeoutMs);
  // Kills the program at once and reaps it.
  void Kill();
  // Waits up to timeoutMs for the program to end, reading its output into
  // lines meanwhile so that a full pipe cannot hold it up. Its exit code
  // (128 + the signal when a signal ended it), or -1 after killing it when
  // it did not end in time.
  int WaitForExit(int timeoutMs, std::vector<std::string>& lines);

  // Kills the program when it still runs and closes both pipes.
  void Close();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace velk::test
