#include "station_rig.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/process_list.h"
#include "tests/image/test_util.h"

namespace velk::test {
namespace fs = std::filesystem;

Simulator::Simulator(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {std::string(VELKSN_PROGRAM_DIR) + "/velk-devsim", "--dir",
                                   folder};
  argv.insert(argv.end(), args.begin(), args.end());
  child_.Start(argv, {});
}

Simulator::~Simulator() { Stop(); }

void Simulator::Command(const std::string& line) { child_.WriteLine(line); }

bool Simulator::ReadLine(std::string& line, int timeoutMs) {
  if (!child_.ReadLine(line, timeoutMs)) return false;
  events_.push_back(line);
  return true;
}

// Matches whole lines, not prefixes, and resumes where the last successful wait stopped. Events
// passed over on the way are consumed too, so waits must be made in the order the events are
// printed.
bool Simulator::WaitFor(const std::string& wanted, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (seen_ < events_.size()) {
      if (events_[seen_++] == wanted) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    std::string line;
    // The time left is worked out afresh for each line, so a stream of other events cannot extend
    // the wait; the clamp keeps it from going negative once the deadline has passed.
    if (!ReadLine(line, static_cast<int>(std::max<long long>(0, left)))) return false;
  }
}

int Simulator::Wait(int timeoutMs) { return child_.WaitForExit(timeoutMs, events_); }

// Does nothing once the child has ended, so an explicit call followed by the destructor is
// harmless.
void Simulator::Stop() {
  if (!child_.running()) return;
  // SIGTERM unplugs every device, whether or not the simulator is steered.
  child_.Signal(SIGTERM);
  if (child_.Reap(3000) == -1) child_.Kill();
}

std::string Serial(int k) {
  char text[32];
  std::snprintf(text, sizeof text, "SN%06d", k);
  return text;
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
  // These are the four visible characters backslash, r, backslash, n, as the log line spells a
  // line break, not a real CR LF.
  const std::string separator = "\\r\\n";
  std::size_t at = 0;
  for (std::size_t end; (end = rest.find(separator, at)) != std::string::npos;
       at = end + separator.size()) {
    const std::string entry = rest.substr(at, end - at);
    // Only the first colon splits, so "MAC:00:11:22:AA:BB:01" gives MAC and 00:11:22:AA:BB:01.
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      items.emplace_back(entry, "");
    } else {
      items.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    }
  }
  // Text after the last separator is kept under a name of its own, so a cut-off line does not
  // compare equal to a complete one.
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
  // A rig can start its station more than once; the warnings kept are those of the latest start.
  startWarnings_.clear();
  if (station_->Start({"--headless", "--simulate"}, all) &&
      station_->WaitForReady(&startWarnings_)) {
    return true;
  }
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
  // 1028 is offset 1024 plus the four length bytes, the least an area needs for the length to be
  // read.
  if (area.size() < 1028) return "";
  std::uint32_t length = 0;
  // The length is little-endian, so the highest byte goes in first: bytes 00 00 10 00 give
  // 0x00100000, or 1048576.
  for (int i = 3; i >= 0; --i) {
    length = (length << 8) | static_cast<unsigned char>(area[1024 + static_cast<std::size_t>(i)]);
  }
  if (length < 1028 || length > area.size()) return "";
  const std::string image = work_.File(device + ".img");
  // The unnamed stream is closed at the end of this statement, so the image is written out before
  // its path is returned.
  std::ofstream(image, std::ios::binary | std::ios::trunc).write(area.data(), length);
  return image;
}

// Without a usable image it stops at once; otherwise all three checks run and their findings are
// joined, so one failure does not hide another.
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
  // Files left by an earlier check of the same device would otherwise count as expected.
  imagetest::RemoveTree(expected);
  imagetest::MakeDirs(expected);
  imagetest::WriteTree(expected, imagetest::FileTree(files.begin(), files.end()));
  if (const std::string diff = imagetest::McopyDiff(image, expected, work_.File(device + ".out"));
      !diff.empty()) {
    problems += device + ": files: " + diff;
  }
  return problems;
}

ToolRun RunTool(StationProcess& station, const std::vector<std::string>& args) {
  ToolRun run;
  const std::size_t before = station.lines().size();
  if (!station.Start(args)) return run;
  station.CloseInput();
  run.status = station.Wait(60000);
  for (std::size_t i = before; i < station.lines().size(); ++i) {
    run.out += station.lines()[i] + "\n";
  }
  run.err = station.Errors();
  return run;
}

}  // namespace velk::test
