/*
 * Runs a station program in a temporary folder of its own and talks to it line by line. The
 * constructor lays out the folder, Write and CopyExample add the set-up, and Start launches the
 * child there. Output lines collect in lines_, and seen_ marks how far the waiting methods have
 * looked, so successive waits move forward through one transcript. Sync, WaitForReady and the
 * prefix waits all advance that same mark.
 */
#include "station_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace velk::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramFiles[] = {"VelkSN",   "modhive.so",  "eZub.so",
                                         "Dskap.so", "Dskap_ex.so", "imgweld"};

// Without a '=' the find gives npos and the whole text is the name: "A=1" and "A" both give "A".
std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

// If mkdtemp fails, root_ stays empty, which the destructor checks before removing anything. A
// program file that cannot be copied is passed over without an error here.
StationProcess::StationProcess(const std::vector<std::string>& without) {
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

// The child is closed before its working folder is deleted.
StationProcess::~StationProcess() {
  child_.Close();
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

// Builds the child's environment from this process's own, minus the variables named in changes.
// The transcript and seen_ are not reset, so a station started again continues the same lines_.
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
    // A change without '=' only removes the inherited variable: "HOME" drops HOME, "HOME=/x"
    // replaces it.
    if (!later && changes[i].find('=') != std::string::npos) environment.push_back(changes[i]);
  }

  std::vector<std::string> argv = launcher_;
  argv.push_back(folder_ + "/VelkSN");
  argv.insert(argv.end(), args.begin(), args.end());
  // The error file lies in root_, beside the station's folder rather than among its files.
  return child_.Start(
      argv, {.environment = &environment, .directory = folder_, .errorFile = root_ + "/stderr"});
}

std::vector<std::string> StationProcess::OwnNamespace(const std::string& host) {
  std::vector<std::string> launcher = {VELKSN_OWN_PID_NAMESPACE};
  if (!host.empty()) launcher.insert(launcher.end(), {"--host", host});
  launcher.push_back("--");
  return launcher;
}

bool StationProcess::NamespacesAvailable(bool withHost) {
  const std::string probe =
      std::string("'") + VELKSN_OWN_PID_NAMESPACE + "' --probe" + (withHost ? " --host probe" : "");
  return std::system(probe.c_str()) == 0;
}

void StationProcess::Send(const std::string& line) { child_.WriteLine(line); }

void StationProcess::CloseInput() { child_.CloseInput(); }

void StationProcess::Signal(int sig) { child_.Signal(sig); }

bool StationProcess::ReadLine(std::string& line, int timeoutMs) {
  if (!child_.ReadLine(line, timeoutMs)) return false;
  lines_.push_back(line);
  return true;
}

// Each line looked at is consumed, matching or not, so a later wait cannot find a line that an
// earlier one passed over. Lines already collected are searched before the deadline is checked.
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
    // The time left is worked out anew for each line, so a stream of other lines cannot stretch
    // the wait beyond timeoutMs.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    std::string line;
    if (left <= 0 || !ReadLine(line, static_cast<int>(left))) return false;
  }
}

bool StationProcess::WaitForReady(std::vector<std::string>* warnings, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    std::string line;
    // An empty prefix matches any line, so this takes the next one, whatever it is.
    if (left <= 0 || !WaitFor("", &line, static_cast<int>(left))) return false;
    if (line.rfind("ready ", 0) == 0) return true;
    // Only warnings that offer ok are answered; after any other box the wait simply goes on until
    // "ready " or the timeout.
    if (line.rfind("box warning ok ", 0) == 0) {
      if (warnings != nullptr) warnings->push_back(line);
      Send("ok");
    }
  }
}

// The reply consumes all lines before it, so the next wait sees only what came after.
bool StationProcess::Sync() {
  Send("clear");
  return WaitFor("log cleared");
}

int StationProcess::Wait(int timeoutMs) {
  const int code = child_.WaitForExit(timeoutMs, lines_);
  if (code == -1) return -1;
  std::string line;
  // Output still unread after the exit is gathered until no line comes for 100 ms. seen_ stays
  // put, so WaitFor can still find these lines.
  while (ReadLine(line, 100)) {
  }
  return code;
}

std::string StationProcess::Errors() const {
  std::ifstream in(root_ + "/stderr", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velk::test
