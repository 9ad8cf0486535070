// Runs the real VelkSN --headless out of a temporary program folder that
// holds copies of the station and its components, feeds it operator
// commands and reads its output lines.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace velk::test {

class StationProcess {
 public:
  // A program folder with VelkSN and every component except those named in
  // without (file names such as "Dskap.so").
  explicit StationProcess(const std::vector<std::string>& without = {});
  ~StationProcess();
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  const std::string& folder() const { return folder_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Copies examples/<setup>/ (velkids.ini and its lists) into the folder.
  void CopyExample(const std::string& setup) const;

  // Starts the program in the folder (also its current folder) with args
  // and the environment changed by env ("NAME=value" sets, "NAME" removes).
  // VELKSN_CODEPAGE is 65001 unless env says otherwise.
  bool Start(const std::vector<std::string>& args = {"--headless"},
             const std::vector<std::string>& env = {});
  // Programs that Start runs the station through (their arguments first,
  // then the station's path and arguments), e.g. a namespace of its own.
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
  // The launcher that runs the station in a PID namespace of its own
  // (tests/support/own-pid-namespace), with a host name of its own when
  // host is given: the station sees no other program at start-up and dies
  // with the launcher. Signal then reaches the launcher, which passes on
  // only SIGKILL (by ending the namespace).
  static std::vector<std::string> OwnNamespace(const std::string& host = "");
  // Whether OwnNamespace can be used here (with a host name: withHost).
  static bool NamespacesAvailable(bool withHost = false);
  void Send(const std::string& line);
  void CloseInput();
  void Signal(int signal);

  // Waits for the next output line that starts with prefix, passing over
  // the others; true with the line in *found.
  bool WaitFor(const std::string& prefix, std::string* found = nullptr, int timeoutMs = 8000);
  // Waits for the "ready" line of a start, acknowledging every warning box
  // with only an OK button on the way (the burns an earlier run left
  // unfinished); their lines go to warnings when given.
  bool WaitForReady(std::vector<std::string>* warnings = nullptr, int timeoutMs = 8000);
  // Sends a command that prints a line ("clear") and waits for that line,
  // so every earlier command has been handled.
  bool Sync();
  // Waits for the program to end and reads the rest of its output; the
  // exit code, or -1 after killing it when it did not end in time.
  int Wait(int timeoutMs = 8000);
  // Every output line read so far, and the error output (after Wait).
  const std::vector<std::string>& lines() const { return lines_; }
  std::string Errors() const;

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  std::string root_;
  std::string folder_;
  std::vector<std::string> launcher_;
  ChildProcess child_;
  std::vector<std::string> lines_;
  std::size_t seen_ = 0;  // lines_ already passed by WaitFor
};

}  // namespace velk::test
