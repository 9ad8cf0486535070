// A station on the line, end to end: the real VelkSN --headless run out of
// a temporary program folder, velk-devsim serving the simulator folder the
// station watches, and the images the devices were given, judged with
// fsck.fat and mtools. Every wait is bounded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "station_process.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_lines.h"
#include "tests/support/temp_dir.h"

namespace velk::test {

// velk-devsim serving a given folder, its event lines read as they come.
class Simulator {
 public:
  // Starts velk-devsim --dir folder with args ("--control" to steer it
  // with Command, "--scenario N" for a stream of devices).
  Simulator(const std::string& folder, const std::vector<std::string>& args);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool started() const { return child_.running(); }
  // One control line: plug NAME, plug-fresh NAME, unplug NAME, quit.
  void Command(const std::string& line);
  // Waits for the event line (passing over others); false on timeout or
  // when the simulator has ended.
  bool WaitFor(const std::string& line, int timeoutMs = 8000);
  // Waits for the simulator to end by itself (a finished scenario) and
  // returns its exit code; -1 after killing it when it did not end in time.
  int Wait(int timeoutMs = 8000);
  // Asks it to quit; kills it when it does not.
  void Stop();
  // Every event line read so far.
  const std::vector<std::string>& events() const { return events_; }

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  ChildProcess child_;
  std::vector<std::string> events_;
  std::size_t seen_ = 0;  // events_ already passed by WaitFor
};

// One burn's summary as the log showed it: the items' names and values in
// order.
using Summary = std::vector<std::pair<std::string, std::string>>;

// The k-th serial number of the tests' ID lists ("SN000001").
std::string Serial(int k);

// Splits a summary or read-back line ("log green replace HEAD\r\nA:1\r\n")
// into its name and value pairs; empty when the line is neither.
Summary ParseSummary(const std::string& line);
// Every summary line among lines, in order.
std::vector<Summary> SummariesIn(const std::vector<std::string>& lines);

// A tool run of VelkSN (--journal-find, --pool-status...): its exit status,
// the lines it printed and its error output.
struct ToolRun {
  int status = -1;
  std::string out;  // the lines printed, one a line
  std::string err;
};

// Runs VelkSN with a tool's arguments in station's program folder; never
// the folder of a station that runs (the object holds one program).
ToolRun RunTool(StationProcess& station, const std::vector<std::string>& args);

class StationRig {
 public:
  // A program folder with the real station and components (and the sample
  // setup examples/<setup>/ when named), and an empty simulator folder.
  explicit StationRig(const std::string& setup = "");

  StationProcess& station() { return *station_; }
  const std::string& simDir() const { return simDir_; }

  // Starts the station watching the simulator folder, with env added, and
  // waits for it to be ready, acknowledging its start-up warnings (kept in
  // startWarnings()).
  bool StartStation(const std::vector<std::string>& env = {});
  const std::vector<std::string>& startWarnings() const { return startWarnings_; }
  // Closes the station with the close command; its exit code.
  int CloseStation();

  // What the station printed and its error output, for failure messages.
  std::string Transcript() const;

  std::unique_ptr<Simulator> StartSimulator(const std::vector<std::string>& args);

  // The image device holds: its private area (NAME.area) cut to the length
  // stored at offset 1024, written to a file of its own; empty when the
  // area is missing or the length does not fit it.
  std::string ImageOf(const std::string& device) const;
  // Judges the image of device with fsck.fat -n and strict mdir, and its
  // files, copied out with mcopy, against files (path in the image to
  // content; no other file may be there). Empty when all agree.
  std::string CheckImage(const std::string& device,
                         const std::map<std::string, std::string>& files) const;

 private:
  TempDir work_;
  std::string simDir_;
  std::unique_ptr<StationProcess> station_;
  std::vector<std::string> env_;
  std::vector<std::string> startWarnings_;
};

}  // namespace velk::test
