// velk-devsim: serves simulated burn-mode devices in the simulator folder.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input_wait.h"
#include "platform/local_connection.h"
#include "platform/ready_wait.h"
#include "platform/socket_folder.h"
#include "platform/stop_signals.h"
#include "sim/scenario_units.h"
#include "sim/sim_server.h"
#include "wire/sim_names.h"

namespace {

// Printed with fputs and not printf, so the % signs in %LOCALAPPDATA% and %TEMP% come out as they
// stand. The text ends in "Fault words:" because main prints FaultHelp() right after it. Defaults
// and limits appear here as plain text (1048576, 1000, 500), so a change to a field's initial
// value or to a limit in main has to be made here too.
constexpr const char* kUsage =
    "Usage: velk-devsim [OPTION]... [NAME]...\n"
    "Serves simulated burn-mode devices, one Unix socket NAME.sock per device in\n"
    "the simulator folder (a loopback port with --tcp, always on Windows, which\n"
    "has no Unix sockets); each device keeps its private area in NAME.area\n"
    "there, so a device plugged in again still holds what was burned. The\n"
    "devices named are plugged at start (\"velk0\" when none is named and no\n"
    "scenario runs).\n"
    "A device leaves (unplugs itself) after a successful finish, as a real one\n"
    "leaves its burn mode (see --after-finish for devices that do not).\n"
    "\n"
    "Options:\n"
    "  --dir DIR          simulator folder (default: $VELKSN_SIM_DIR, else\n"
    "                     $XDG_RUNTIME_DIR/velksn-sim, else\n"
    "                     /tmp/velksn-sim-UID, UID your user id; on Windows\n"
    "                     %LOCALAPPDATA%\\velksn-sim, else %TEMP%\\velksn-sim);\n"
    "                     created with mode 0700\n"
    "                     (on Windows with the rights of its parent folder);\n"
    "                     an existing folder that other users may write is\n"
    "                     refused (on Windows: one that is no real folder).\n"
    "                     Entries in it that nobody accepts on any more (left\n"
    "                     by a simulator that was killed) are removed.\n"
    "  --size BYTES       private-area size reported by the handshake\n"
    "                     (default 1048576; a multiple of 65536, at most 64 MiB)\n"
    "  --fault FAULT      inject a fault into every device; may be repeated.\n"
    "                     FAULT is KIND[:COMMAND[:PHASE[:N]]], N meaning only the\n"
    "                     N-th command of that kind. Examples:\n"
    "                       stall:write:data    the write's data phase is refused\n"
    "                       status:read         status block with status 1\n"
    "                       signature:finish    status block not signed USBS\n"
    "                       greeting            wrong greeting\n"
    "                       update-mode         greets like an update-mode device\n"
    "                       setflag-reply       set-flag answers other text\n"
    "                       finish-reply        finish answers other text\n"
    "                       silent:read:data    stops answering (the host times out)\n"
    "                       vanish:write:data:2 disappears during the second write\n"
    "                       corrupt:write:data:2 the second write is stored with one\n"
    "                                           byte flipped (byte 4097 of the\n"
    "                                           transfer, in its ninth sector); the\n"
    "                                           device answers as if all went well\n"
    "                       corrupt:read        reads hand out that byte flipped\n"
    "  --tcp              serve each device on a loopback TCP port instead of a\n"
    "                     Unix socket, for stations that cannot use Unix sockets\n"
    "                     (a Windows station under wine): NAME.sock is then a\n"
    "                     file only you may read, \"loopback PORT SECRET\", and\n"
    "                     a connection that does not send SECRET first is\n"
    "                     closed. Implied on Windows.\n"
    "  --control          read commands from standard input, one a line:\n"
    "                       plug NAME, plug-fresh NAME, unplug NAME, list, quit;\n"
    "                     end of input quits\n"
    "  --scenario COUNT   plug COUNT fresh devices (0: without end) one after\n"
    "                     another, each when the previous one has left; they\n"
    "                     are named scene-NNNN, numbered on from the highest\n"
    "                     number a unit of an earlier run left in the folder\n"
    "                     (scene-0001 in a new one), so no run plugs a fresh\n"
    "                     unit over what an earlier run's unit stored\n"
    "  --fault-every K    in a scenario only every K-th device is faulty, with\n"
    "                     one of the --fault faults, each in turn\n"
    "  --interval MS      pause between scenario devices (default 1000)\n"
    "  --after-finish WHAT what every device does after a successful finish:\n"
    "                       leave       it unplugs itself (the default)\n"
    "                       stay[:MS]   it stays, still in burn mode\n"
    "                       return[:MS] it unplugs itself and comes back at once\n"
    "                                   under its name, what it stored kept\n"
    "                                   (\"returned NAME\" follows its \"plugged\")\n"
    "                     with MS it is unplugged MS milliseconds after its\n"
    "                     finish or return, as an operator takes a unit off; a\n"
    "                     scenario waits for that before its next device\n"
    "  --after-failure WHAT what every device does once it has failed (one of\n"
    "                     its faults took effect):\n"
    "                       stay        it stays plugged, as a failed unit\n"
    "                                   stays in its fixture (the default; a\n"
    "                                   scenario then waits for it to be\n"
    "                                   unplugged before its next device)\n"
    "                       leave[:MS]  it is unplugged MS milliseconds\n"
    "                                   (default 500) after the host last sent\n"
    "                                   it anything, as an operator takes a\n"
    "                                   failed unit off once the station has\n"
    "                                   said so; a device that stopped\n"
    "                                   answering counts from its silence, so\n"
    "                                   give it more than the host's time-out\n"
    "  --first-after MS   pause before the first scenario device (default 0)\n"
    "  --bus-rate BYTES   the device time of a USB bus: bytes a second that the\n"
    "                     devices on one bus share (USB 2.0 high speed: about\n"
    "                     40000000 in practice); 0, the default: no limit\n"
    "  --latency-us US    how long each command takes a device beyond its bytes\n"
    "                     (default 0)\n"
    "  --buses K          simulated buses, each with its own --bus-rate; devices\n"
    "                     go on them in turn as they are plugged (default 1)\n"
    "  --help             show this text\n"
    "\n"
    "Events are printed to standard output, one a line: \"plugged NAME\",\n"
    "\"unplugged NAME\", \"returned NAME\", \"cleared NAME.sock\" (a dead socket\n"
    "removed). A device's socket (or port) accepts connections from the moment\n"
    "its NAME.sock appears.\n"
    "The devices unplug when the program ends (SIGINT, SIGTERM; on Windows\n"
    "Ctrl-C, Ctrl-Break or the console window closed).\n"
    "\n"
    "Fault words:\n";

// Both the server's events and the answers to control lines go through here. The flush matters
// when standard output is a pipe or a file: it is then buffered in blocks, and a program waiting
// for "plugged NAME" would not see the line for a long time.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Accepts a whole decimal number from 0 to max and leaves out untouched on failure. A null text,
// as when an option is the last argument, is simply false, so callers need no check of their own.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& out) {
  // An empty text has to be turned down here: strtoull would stop at its end without an error, and
  // it would pass as 0.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // *end catches trailing text such as "12k" and errno catches overflow. The minus sign needs its
  // own test because strtoull negates instead of failing: "-18446744073709551615" would come back
  // as 1.
  if (errno != 0 || *end != '\0' || v > max || text[0] == '-') return false;
  out = v;
  return true;
}

// What the command line asked for. device is handed to the server whole; the other fields steer
// main's own loop.
struct Options {
  std::string folder;
  velk::sim::DeviceOptions device;
  bool control = false;
  bool scenario = false;
  // 0 means without end; otherwise the scenario is over once this many units were plugged and the
  // last one has left.
  unsigned long long scenarioCount = 0;
  unsigned long long faultEvery = 0;  // 0: every device has every fault
  unsigned long long intervalMs = 1000;
  unsigned long long firstAfterMs = 0;
  // Tells an explicit "--after-failure stay" from the default, which device.afterFailure alone
  // cannot; only the former silences the notice about waiting scenarios.
  bool afterFailureGiven = false;
  std::vector<std::string> names;
};

// Returns the exit status 2 so that main can write "return Fail(...)". The message goes to
// standard error, which keeps standard output for event lines.
int Fail(const std::string& message) {
  std::fprintf(stderr, "velk-devsim: %s\n", message.c_str());
  return 2;
}

// Handles one control line; false on "quit".
bool Command(velk::sim::SimServer& server, const std::string& line) {
  // Without a space, find gives npos and substr(0, npos) takes the whole line as the verb, with an
  // empty name. Only the first space splits: "plug a b" asks for a device named "a b".
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string name = space == std::string::npos ? "" : line.substr(space + 1);
  std::string error;
  if (verb == "quit") return false;
  if (verb == "plug" || verb == "plug-fresh") {
    // Only failure is reported here; on success the server itself says "plugged NAME" through its
    // say callback.
    if (!server.Plug(name, verb == "plug-fresh", error)) Say("error " + error);
  } else if (verb == "unplug") {
    if (!server.Unplug(name)) Say("error not plugged");
  } else if (verb == "list") {
    // Answers with the number of plugged devices, not their names.
    Say("devices " + std::to_string(server.count()));
  } else if (!verb.empty()) {
    // An empty line is passed over without an answer.
    Say("error unknown command");
  }
  // A failed or unknown command does not end the program, so a controlling script can carry on
  // after an "error" line.
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Set before the arguments are read, so that --dir replaces it.
  o.folder = velk::wire::SimFolderPath();
  // Where the system has no local sockets, loopback ports are the only way.
  o.device.loopback = !plat::HasLocalPacketSockets();
  // Each value is checked in the branch's own condition, so a missing or out-of-range number
  // matches no branch and ends in "bad option". A branch that used its value steps i once more, or
  // the value would be read as a device name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(velk::sim::FaultHelp().c_str(), stdout);
      return 0;
    } else if (arg == "--dir" && value != nullptr) {
      o.folder = value;
      ++i;
    } else if (arg == "--size" && ParseNumber(value, 64ull << 20, n) && n != 0 && n % 65536 == 0) {
      // The cast loses nothing: the limit is 64 << 20 = 67108864, and the smallest size that
      // passes is 65536.
      o.device.areaSize = static_cast<std::uint32_t>(n);
      ++i;
    } else if (arg == "--fault" && value != nullptr) {
      velk::sim::Fault fault;
      if (!velk::sim::ParseFault(value, fault)) return Fail(std::string("unknown fault: ") + value);
      // The order of the --fault options is kept; with --fault-every it is the order in which
      // faulty units get them.
      o.device.faults.push_back(fault);
      ++i;
    } else if (arg == "--tcp") {
      o.device.loopback = true;
    } else if (arg == "--control") {
      o.control = true;
    } else if (arg == "--scenario" && ParseNumber(value, 1000000, n)) {
      o.scenario = true;
      o.scenarioCount = n;
      ++i;
    } else if (arg == "--after-finish" && value != nullptr) {
      if (!velk::sim::ParseAfterFinish(value, o.device)) {
        return Fail(std::string("unknown --after-finish: ") + value);
      }
      ++i;
    } else if (arg == "--after-failure" && value != nullptr) {
      if (!velk::sim::ParseAfterFailure(value, o.device)) {
        return Fail(std::string("unknown --after-failure: ") + value);
      }
      o.afterFailureGiven = true;
      ++i;
    } else if (arg == "--fault-every" && ParseNumber(value, 1000000, n) && n != 0) {
      o.faultEvery = n;
      ++i;
    } else if (arg == "--interval" && ParseNumber(value, 3600000, n)) {
      o.intervalMs = n;
      ++i;
    } else if (arg == "--bus-rate" && ParseNumber(value, 100ull << 30, n)) {
      o.device.busBytesPerSecond = n;
      ++i;
    } else if (arg == "--latency-us" && ParseNumber(value, 10000000, n)) {
      // The limit of 10000000 fits an int, so the cast is exact.
      o.device.commandLatencyUs = static_cast<int>(n);
      ++i;
    } else if (arg == "--buses" && ParseNumber(value, 1024, n) && n != 0) {
      o.device.buses = static_cast<int>(n);
      ++i;
    } else if (arg == "--first-after" && ParseNumber(value, 3600000, n)) {
      o.firstAfterMs = n;
      ++i;
    } else if (!arg.empty() && arg[0] != '-') {
      o.names.push_back(arg);
    } else {
      return Fail("bad option " + arg + " (see --help)");
    }
  }
  std::string problem;
  if (!plat::PreparePrivateFolder(o.folder, problem)) {
    return Fail("cannot use the simulator folder: " + problem);
  }
  // Set up before the first device is plugged, so that a stop signal ends the loop and the devices
  // are unplugged on the way out.
  plat::StopSignals stops;
  if (!stops.Catching()) return Fail("cannot catch the stop signals");
  plat::IgnoreBrokenPipes();

  if (o.scenario && o.faultEvery != 0 && !o.afterFailureGiven) {
    // Only a notice, and the run goes on: with the default, the first faulty unit whose fault
    // takes effect can hold up the scenario until someone unplugs it.
    std::fputs(
        "velk-devsim: a failed unit stays plugged and the scenario waits for it to be "
        "unplugged; --after-failure leave[:MS] takes failed units off\n",
        stderr);
  }
  velk::sim::SimServer server(o.folder, o.device, Say);
  server.ClearDeadSockets();
  // The scenario's units are numbered on from what earlier runs left.
  const unsigned long long firstUnit =
      o.scenario ? velk::sim::FirstFreeScenarioNumber(plat::ListSocketsAndFiles(o.folder)) : 1;
  // A scenario brings its own units, so the default device is added only without one. Names given
  // along with --scenario are plugged as well.
  if (o.names.empty() && !o.scenario) o.names.push_back("velk0");
  for (const std::string& name : o.names) {
    std::string error;
    // Not fresh: a named device still holds what an earlier one of that name stored.
    if (!server.Plug(name, false, error)) return Fail(name + ": " + error);
  }

  using Clock = std::chrono::steady_clock;
  // Counts the scenario's units only, not the named devices or those plugged by control lines.
  unsigned long long plugged = 0;
  Clock::time_point nextPlug = Clock::now() + std::chrono::milliseconds(o.firstAfterMs);
  // True while the next unit is waiting for nextPlug, false while the last one is still out.
  // Starting true lets the first unit come after --first-after without waiting for the named
  // devices to leave.
  bool waitingForNext = o.scenario;
  std::string input;
  bool running = true;
  while (running) {
    // Built anew each round because Poll writes its findings into the items. Item 0 is the stop
    // signal; item 1 exists only with --control, so o.control has to be tested before extra[1] is
    // touched.
    std::vector<plat::WaitItem> extra = {{stops.ReadyDescriptor(), true}};
    if (o.control) extra.push_back({plat::StandardInput(), true});
    int timeout = 1000;
    if (waitingForNext) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextPlug - Clock::now());
      // A time already past gives 0 rather than a negative wait, and a long pause is cut into
      // rounds of a second: with 3600000 ms left the timeout is 1000.
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1000)));
    }
    server.Poll(timeout, extra);
    if (extra[0].readable || extra[0].hungUp) break;
    if (o.control && (extra[1].readable || extra[1].hungUp)) {
      char chunk[512];
      const long n = plat::ReadInput(static_cast<int>(plat::StandardInput()), chunk, sizeof chunk);
      if (n == plat::kReadAgain) continue;
      // End of input or a read error quits, as "quit" does.
      if (n <= 0) break;
      // A read may end in the middle of a line; the rest stays in input until its newline comes.
      input.append(chunk, static_cast<std::size_t>(n));
      if (input.size() > 4096) input.clear();  // nobody types lines that long
      std::size_t nl;
      // One read can bring several commands, which run in order. After "quit" the lines behind it
      // are not run.
      while (running && (nl = input.find('\n')) != std::string::npos) {
        // A console on Windows ends its lines with CR LF.
        const std::size_t end = nl > 0 && input[nl - 1] == '\r' ? nl - 1 : nl;
        // For "list\r\n" nl is 5 and end is 4, so the command is "list"; the erase below still
        // takes away both line-end characters.
        running = Command(server, input.substr(0, end));
        input.erase(0, nl + 1);
      }
    }
    if (o.scenario) {
      // Every plugged device counts, so a named one or one plugged by a control line holds back
      // the next unit too.
      if (!waitingForNext && server.count() == 0) {
        // Tested only once the server is empty, so the last unit can finish its burn before the
        // program ends.
        if (o.scenarioCount != 0 && plugged >= o.scenarioCount) break;
        waitingForNext = true;
        // The pause runs from the moment the empty server is noticed, not from the previous plug.
        nextPlug = Clock::now() + std::chrono::milliseconds(o.intervalMs);
      }
      if (waitingForNext && Clock::now() >= nextPlug) {
        // Uses plugged before it is raised: with firstUnit 8 the units get the numbers 8, 9, 10
        // and so on.
        const std::string name = velk::sim::ScenarioUnitName(firstUnit + plugged);
        ++plugged;
        if (o.faultEvery != 0) {
          // Every K-th device carries one fault, the faults taken in turn.
          std::vector<velk::sim::Fault> faults;
          // plugged already counts this unit, so units are numbered from 1 here. With K = 3 and
          // faults A and B, unit 3 gets index 3 / 3 - 1 = 0 (A), unit 6 gets 1 (B), and unit 9
          // gets 2 % 2 = 0 (A again). The empty test also keeps the remainder from dividing by
          // zero.
          if (plugged % o.faultEvery == 0 && !o.device.faults.empty()) {
            faults.push_back(
                o.device.faults[(plugged / o.faultEvery - 1) % o.device.faults.size()]);
          }
          // Called for units without a fault too, since the empty list clears what the previous
          // unit had. It has to come before Plug, as it only affects devices plugged afterwards.
          // o.device.faults keeps the full list to pick from.
          server.SetFaults(std::move(faults));
        }
        std::string error;
        if (!server.Plug(name, true, error)) return Fail(name + ": " + error);
        waitingForNext = false;
      }
    }
  }
  // Reached by every way out of the loop: stop signal, "quit", end of input or a completed
  // scenario.
  server.UnplugAll();
  return 0;
}
