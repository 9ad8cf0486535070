// Finding, watching and connecting to devices, headless: simulated devices
// served by velk-devsim, notices taken from a plain queue as the window's
// event loop would take them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/connection.h"
#include "device/device_control.h"
#include "device/device_notice.h"
#include "device/device_watch.h"
#include "device/discovery.h"
#include "device/plugin_center.h"
#include "device/sim_folder.h"
#include "devsim_process.h"
#include "platform/debug_out.h"
#include "platform/paths.h"
#include "scripted_transport.h"
#include "tests/support/temp_dir.h"
#include "wire/usb_protocol.h"

namespace velk {

void PrintTo(DeviceChange change, std::ostream* os) {
  *os << (change == DeviceChange::kArrival   ? "arrival"
          : change == DeviceChange::kRemoval ? "removal"
                                             : "none");
}

namespace {

using test::DevSim;
using test::TraceCapture;

// Leaves a socket at path that nobody accepts on, as a simulator killed
// outright does.
bool MakeDeadSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool made = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return made;
}

// The changes the notices of queue stand for, until none has come for
// quietMs.
std::vector<DeviceChange> Changes(DeviceNoticeQueue& queue, int quietMs = 300) {
  std::vector<DeviceChange> changes;
  DeviceNotice notice;
  while (queue.Take(notice, quietMs))
    changes.push_back(DecodeDeviceChange(notice.event, &notice.broadcast));
  return changes;
}

using Changed = std::vector<DeviceChange>;

TEST(DeviceNoticeTest, DecodingFollowsTypeClassAndEvent) {
  DeviceBroadcast station;
  station.classId = DeviceClassId();
  DeviceBroadcast otherClass = station;
  otherClass.classId[15] ^= 1;
  DeviceBroadcast otherType = station;
  otherType.deviceType = 2;
  struct Case {
    std::uint32_t event;
    const DeviceBroadcast* broadcast;
    DeviceChange change;
    const char* trace;  // null: none
  };
  const Case cases[] = {
      {kDeviceArrival, nullptr, DeviceChange::kNone, nullptr},
      {kDeviceArrival, &otherType, DeviceChange::kNone, "unknow device type\r\n"},
      {kDeviceArrival, &station, DeviceChange::kArrival, "IN 1\r\n"},
      {0xABCD0000u | kDeviceArrival, &station, DeviceChange::kArrival, "IN 1\r\n"},
      {kDeviceArrival, &otherClass, DeviceChange::kNone, "IN 0\r\n"},
      {kDeviceRemoveComplete, &station, DeviceChange::kRemoval, "OUT 1\r\n"},
      {kDeviceRemoveComplete, &otherClass, DeviceChange::kNone, "OUT 0\r\n"},
      {0x8001, &station, DeviceChange::kNone, nullptr},
      {0x0007, &station, DeviceChange::kNone, nullptr},
  };
  for (const Case& c : cases) {
    TraceCapture traces;
    EXPECT_EQ(DecodeDeviceChange(c.event, c.broadcast), c.change) << std::hex << c.event;
    if (c.trace == nullptr) {
      EXPECT_TRUE(traces.lines().empty());
    } else {
      ASSERT_EQ(traces.lines().size(), 1u);
      EXPECT_EQ(traces.lines()[0], c.trace);
    }
  }
}

TEST(DeviceNoticeTest, ClassIdentifierLayout) {
  ClassId id{};
  ASSERT_TRUE(ParseClassId("{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}", id));
  const ClassId expected = {0x95, 0x3E, 0x1D, 0x7C, 0x48, 0x2B, 0x6A, 0x4F,
                            0x9E, 0x07, 0xD5, 0xA8, 0x1C, 0x64, 0xB3, 0xF2};
  EXPECT_EQ(id, expected);
  EXPECT_EQ(DeviceClassId(), expected);
  for (const char* bad :
       {"", "7C1D3E95-2B48-4F6A-9E07-D5A81C64B3F", "7C1D3E95x2B48-4F6A-9E07-D5A81C64B3F2",
        "7C1D3E95-2B48-4F6A-9E07-D5A81C64B3G2"}) {
    EXPECT_FALSE(ParseClassId(bad, id)) << bad;
  }
}

// A transport whose every open fails with g_openResult.
std::int32_t g_openResult = ZUB_ERROR_ACCESS;
std::int32_t RefuseOpen(void** handle, const char*) {
  *handle = nullptr;
  return g_openResult;
}
std::int32_t NothingToDo(void** handle) {
  *handle = nullptr;
  return ZUB_ERROR_UNSUPPORTED;
}
const DeviceTransport kRefusingTransport = {RefuseOpen, NothingToDo, NothingToDo,
                                            nullptr,    nullptr,     nullptr};

class SimDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    setenv("VELKSN_TRANSFER_TIMEOUT_MS", "300", 1);
    SetSimulationEnabled(1);
    session_.transport = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    ASSERT_NE(session_.transport, nullptr);
  }
  void TearDown() override {
    CloseDevice(session_.transport, session_.current);
    SetSimulationEnabled(-1);
    unsetenv("VELKSN_SIM_DIR");
    unsetenv("VELKSN_TRANSFER_TIMEOUT_MS");
    plat::SetProgramFolderForTesting("");
  }
  static void UseFolder(const DevSim& sim) { setenv("VELKSN_SIM_DIR", sim.folder().c_str(), 1); }
  int Connect() {
    failures_.clear();
    return ConnectDevice(session_, [this](const char* text) { failures_.push_back(text); });
  }

  DeviceSession session_;
  std::vector<std::string> failures_;
};

TEST_F(SimDevicesTest, TheWatcherPostsArrivalsAndRemovalsOfDeviceSockets) {
  DevSim sim({"--control"});  // starts with velk0
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  UseFolder(sim);
  DeviceNoticeQueue queue;
  DeviceWatch watch;
  EXPECT_EQ(RegisterDeviceWatch(watch, nullptr), kWatchRefused);
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  EXPECT_EQ(RegisterDeviceWatch(watch, &queue), kWatchAlreadyRegistered);
  EXPECT_EQ(watch.filter.size, 32u);
  EXPECT_EQ(watch.filter.deviceType, 5u);
  EXPECT_EQ(watch.filter.classId, DeviceClassId());

  // What the arrival leads to on the user-interface thread, at once.
  sim.Command("plug velk1");
  DeviceNotice notice;
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kArrival);
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(usb::Load32(session_.handshake + usb::kReplyPrivateSize), 1048576u);

  std::vector<std::string> paths = {"left over"};
  ASSERT_EQ(EnumDevicePaths(paths), 2);
  EXPECT_EQ(paths[0], sim.PathOf("velk0"));
  EXPECT_EQ(paths[1], sim.PathOf("velk1"));
  EXPECT_EQ(GetFirstDevicePath(), sim.PathOf("velk0"));

  sim.Command("unplug velk0");
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kRemoval);
  EXPECT_EQ(GetFirstDevicePath(), sim.PathOf("velk1"));

  // Files that are not device sockets are neither notices nor devices.
  const std::string stray = sim.folder() + "/notes.sock.txt";
  FILE* f = std::fopen(stray.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(queue.Take(notice, 200));
  EXPECT_EQ(EnumDevicePaths(paths), 1);

  UnregisterDeviceWatch(watch);
  EXPECT_EQ(watch.registration, nullptr);
  {
    // The dialog going away stops a running watcher too.
    DeviceWatch another;
    ASSERT_EQ(RegisterDeviceWatch(another, &queue), kWatchRegistered);
  }
  sim.Command("plug velk2");
  ASSERT_TRUE(sim.WaitFor("plugged velk2"));
  EXPECT_FALSE(queue.Take(notice, 200));

  // With simulation off the simulator folder is not looked at.
  SetSimulationEnabled(0);
  EXPECT_EQ(EnumDevicePaths(paths), 0);
  EXPECT_EQ(GetFirstDevicePath(), "");
}

TEST_F(SimDevicesTest, ConnectingGreetsTheFirstDeviceAndKeepsIt) {
  DevSim sim;
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  UseFolder(sim);
  ASSERT_EQ(Connect(), 1);
  EXPECT_TRUE(failures_.empty());
  EXPECT_NE(session_.current, nullptr);
  EXPECT_EQ(std::memcmp(session_.handshake, "VELKSN-BURN-V1.0", 16), 0);
  EXPECT_EQ(usb::Load32(session_.handshake + 16), 1048576u);

  // Another arrival while the device is held: the first path is the held
  // device itself, opened a second time; it greets, the old handle is
  // closed and the new one kept, and the device goes on working.
  void* first = session_.current;
  sim.Command("plug velk1");
  ASSERT_TRUE(sim.WaitFor("plugged velk1"));
  ASSERT_EQ(Connect(), 1);
  EXPECT_NE(session_.current, first);
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(session_.transport, session_.current, reply), 0);

  // Once the held device has left, the next connect finds the other one.
  sim.Command("unplug velk0");
  ASSERT_TRUE(sim.WaitFor("unplugged velk0"));
  CloseDevice(session_.transport, session_.current);  // what the removal notice does
  session_.current = nullptr;
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(EZub_Dev_ShankeHand(session_.transport, session_.current, reply), 0);

  EXPECT_EQ(CloseDevice(session_.transport, session_.current), kClosedByTransport);
  session_.current = nullptr;
  EXPECT_EQ(CloseDevice(session_.transport, nullptr), 0);
  EXPECT_EQ(CloseDevice(nullptr, first), 0);
}

TEST_F(SimDevicesTest, TheFirstPathIsTakenAndAFailedGreetingDropsEverything) {
  // Two simulators share the folder: "a" greets like an update-mode device,
  // "b" is good. The first path in enumeration order ("a") is the one used.
  DevSim good({"b"});
  ASSERT_TRUE(good.WaitFor("plugged b"));
  UseFolder(good);
  ASSERT_EQ(Connect(), 1);  // only "b" so far
  void* held = session_.current;
  ASSERT_NE(held, nullptr);

  DevSim updating({"--dir", good.folder(), "--fault", "update-mode", "a"});
  ASSERT_TRUE(updating.WaitFor("plugged a"));
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(failures_, std::vector<std::string>{kUpdateModeText});
  EXPECT_EQ(session_.current, nullptr) << "the held device is closed too";

  updating.Command("unplug a");
  ASSERT_TRUE(updating.WaitFor("unplugged a"));
  DevSim wrong({"--dir", good.folder(), "--fault", "greeting", "a"});
  ASSERT_TRUE(wrong.WaitFor("plugged a"));
  TraceCapture traces;
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(failures_, std::vector<std::string>{kHandshakeFailedText});
  ASSERT_FALSE(traces.lines().empty());
  EXPECT_EQ(traces.lines().back(), "Hand Shake Failed .\\DeviceControl Ln:635\r\n");
}

// A gang's slot connecting to its unit never knocks at another slot's
// unit: a simulated device serves one connection at a time, and a knock
// that comes just before that slot's own connection takes its place.
TEST_F(SimDevicesTest, ConnectingToOneDeviceLooksAtNoOther) {
  DevSim sim({"--control", "a"});
  ASSERT_TRUE(sim.WaitFor("plugged a"));
  UseFolder(sim);
  // Another slot's unit: a listener of the devices' kind whose queue shows
  // any knock.
  const int other = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (sim.folder() + "/b.sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(other, 4), 0);
  ASSERT_EQ(ConnectDeviceAt(session_, sim.PathOf("a"), nullptr), 1);
  EXPECT_LT(accept(other, nullptr, nullptr), 0) << "the other device was knocked at";
  // A device that is not there, or an entry outside the simulator folder,
  // is still none.
  CloseCurrentDevice(session_);
  EXPECT_EQ(ConnectDeviceAt(session_, sim.PathOf("gone"), nullptr), 0);
  EXPECT_EQ(ConnectDeviceAt(session_, std::string(ZUB_PATH_SIM) + "/tmp/a.sock", nullptr), 0);
  EXPECT_LT(accept(other, nullptr, nullptr), 0);
  close(other);
}

// A connection that has sent nothing (one that only looked whether the
// device is there, its hang-up not seen yet) does not keep the host that
// opens the device next from it.
TEST_F(SimDevicesTest, AConnectionThatSentNothingYieldsToTheNextHost) {
  DevSim sim({"--control", "a"});
  ASSERT_TRUE(sim.WaitFor("plugged a"));
  UseFolder(sim);
  const int looker = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (sim.folder() + "/a.sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(looker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The simulator takes it as the device's connection before the host comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ConnectDeviceAt(session_, sim.PathOf("a"), nullptr), 1);
  close(looker);
}

TEST_F(SimDevicesTest, NoDeviceIsSilentAndAnOpenFailureIsReported) {
  TempDir root;
  setenv("VELKSN_SIM_DIR", root.path().c_str(), 1);
  // No socket, or only one that nobody accepts on: no device, silently.
  for (const bool dead : {false, true}) {
    if (dead) {
      ASSERT_TRUE(MakeDeadSocket(root.File("dead.sock")));
    }
    TraceCapture traces;
    EXPECT_EQ(Connect(), 0) << dead;
    EXPECT_TRUE(traces.lines().empty()) << dead;
    EXPECT_TRUE(failures_.empty()) << dead;
  }
  // A socket of another kind accepts, but no device opens on it.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, root.File("odd.sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The open-failure report hears of a device that cannot be opened, not
  // of one that is not there (any more).
  std::vector<std::pair<std::string, std::int32_t>> unopened;
  session_.openFailureLog = [&](const std::string& path, std::int32_t result) {
    unopened.emplace_back(path, result);
  };
  {
    TraceCapture traces;
    EXPECT_EQ(Connect(), 0);
    EXPECT_TRUE(failures_.empty());
    ASSERT_EQ(traces.lines().size(), 1u);
    EXPECT_EQ(traces.lines()[0], "DeviceOpen error Code = 91\r\n");  // EPROTOTYPE
  }
  EXPECT_TRUE(unopened.empty());
  const DeviceTransport* transport = session_.transport;
  for (const std::int32_t refusal : {ZUB_ERROR_ACCESS, ZUB_ERROR_BUSY, ZUB_ERROR_IO}) {
    g_openResult = refusal;
    session_.transport = &kRefusingTransport;
    unopened.clear();
    EXPECT_EQ(Connect(), 0);
    ASSERT_EQ(unopened.size(), 1u);
    EXPECT_EQ(unopened[0].first, ZUB_PATH_SIM + root.File("odd.sock"));
    EXPECT_EQ(unopened[0].second, refusal);
  }
  session_.transport = transport;
  // Without a transport the open fails the same way.
  session_.transport = nullptr;
  {
    TraceCapture traces;
    EXPECT_EQ(Connect(), 0);
    ASSERT_EQ(traces.lines().size(), 1u);
    EXPECT_EQ(traces.lines()[0].rfind("DeviceOpen error Code = ", 0), 0u);
  }
  close(listener);
}

// Enumeration looks at each socket with a connection attempt; one whose
// server has stopped accepting (its queue full) must neither hold it up
// nor be passed over.
TEST_F(SimDevicesTest, AServerThatStoppedAcceptingNeverHoldsUpTheEnumeration) {
  TempDir root;
  setenv("VELKSN_SIM_DIR", root.path().c_str(), 1);
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, root.File("full.sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> waiting;
  for (int i = 0; i < 16; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  ASSERT_LT(waiting.size(), 16u) << "the queue never filled";
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> paths;
  EXPECT_EQ(EnumDevicePaths(paths), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  for (const int fd : waiting) close(fd);
  close(listener);
}

// A device is connectable from the moment its arrival can be seen: the
// station connects on the notice itself, never on the simulator's word.
TEST_F(SimDevicesTest, EveryArrivalNoticeLeadsToAConnection) {
  DevSim sim;
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  sim.Command("unplug velk0");
  ASSERT_TRUE(sim.WaitFor("unplugged velk0"));
  UseFolder(sim);
  DeviceNoticeQueue queue;
  DeviceWatch watch;
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  constexpr int kRounds = 50;
  int connected = 0;
  for (int i = 0; i < kRounds; ++i) {
    sim.Command("plug-fresh dev");
    DeviceNotice notice;
    ASSERT_TRUE(queue.Take(notice, 3000)) << i;
    ASSERT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kArrival) << i;
    if (Connect() == 1) ++connected;
    CloseDevice(session_.transport, session_.current);
    session_.current = nullptr;
    sim.Command("unplug dev");
    ASSERT_TRUE(queue.Take(notice, 3000)) << i;
    ASSERT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kRemoval) << i;
  }
  EXPECT_EQ(connected, kRounds);
}

// What a killed simulator leaves behind: a socket nobody accepts on. It
// hides no live device, and neither its clean-up nor its replacement is
// posted as a removal, which would close the device the station holds.
TEST_F(SimDevicesTest, ADeadSocketIsPassedOverAndItsReplacementIsNoRemoval) {
  DevSim live({"velk1"});
  ASSERT_TRUE(live.WaitFor("plugged velk1"));
  UseFolder(live);
  {
    DevSim crashed({"--dir", live.folder(), "velk0"});
    ASSERT_TRUE(crashed.WaitFor("plugged velk0"));
    crashed.Kill();
  }
  std::vector<std::string> paths;
  ASSERT_EQ(EnumDevicePaths(paths), 1);
  EXPECT_EQ(paths[0], live.PathOf("velk1"));
  ASSERT_EQ(Connect(), 1);

  DeviceNoticeQueue queue;
  DeviceWatch watch;
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  // Plugged again, velk0 takes the place of its dead socket: an arrival only.
  live.Command("plug velk0");
  ASSERT_TRUE(live.WaitFor("plugged velk0"));
  EXPECT_EQ(Changes(queue), Changed{DeviceChange::kArrival});
  // A dead socket appearing is no device; a simulator starting clears it
  // without a removal.
  ASSERT_TRUE(MakeDeadSocket(live.folder() + "/velk2.sock"));
  EXPECT_EQ(Changes(queue), Changed{});
  DevSim next({"--dir", live.folder(), "velk3"});
  ASSERT_TRUE(next.WaitFor("plugged velk3"));
  EXPECT_EQ(Changes(queue), Changed{DeviceChange::kArrival});
  EXPECT_NE(access((live.folder() + "/velk2.sock").c_str(), F_OK), 0);
  // The held device was never disturbed.
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(session_.transport, session_.current, reply), 0);
}

// The simulator clears the dead sockets of its folder when it starts; a
// socket another simulator serves, and files that are not sockets, stay.
TEST_F(SimDevicesTest, TheSimulatorClearsDeadSocketsAtStart) {
  DevSim other({"velk2"});
  ASSERT_TRUE(other.WaitFor("plugged velk2"));
  const std::string folder = other.folder();
  ASSERT_TRUE(MakeDeadSocket(folder + "/velk0.sock"));
  ASSERT_TRUE(MakeDeadSocket(folder + "/.velk1.sock.new"));
  FILE* f = std::fopen((folder + "/notes.sock").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  DevSim sim({"--dir", folder, "velk1"});
  ASSERT_TRUE(sim.WaitFor("plugged velk1"));
  EXPECT_NE(access((folder + "/velk0.sock").c_str(), F_OK), 0);
  EXPECT_NE(access((folder + "/.velk1.sock.new").c_str(), F_OK), 0);
  EXPECT_EQ(access((folder + "/notes.sock").c_str(), F_OK), 0);
  UseFolder(other);
  std::vector<std::string> paths;
  ASSERT_EQ(EnumDevicePaths(paths), 2);
  EXPECT_EQ(paths[0], other.PathOf("velk1"));
  EXPECT_EQ(paths[1], other.PathOf("velk2"));
}

// The operator's demonstration: velk-devsim --scenario 50 --interval 0
// plugs each device as soon as the previous one has finished and left; the
// station connects on each arrival notice and finishes the device.
TEST_F(SimDevicesTest, AScenarioOfFiftyDevicesIsConnectedOnEachNotice) {
  TempDir root;
  const std::string folder = root.File("sim");
  setenv("VELKSN_SIM_DIR", folder.c_str(), 1);
  DeviceNoticeQueue queue;
  DeviceWatch watch;
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  DevSim sim({"--dir", folder, "--scenario", "50", "--interval", "0"});
  int connected = 0;
  int missed = 0;
  DeviceNotice notice;
  while (connected < 50 && queue.Take(notice, 5000)) {
    switch (DecodeDeviceChange(notice.event, &notice.broadcast)) {
      case DeviceChange::kArrival:
        if (Connect() == 1) {
          ++connected;
          unsigned char reply[68] = {};
          EXPECT_EQ(EZub_Dev_Finish(session_.transport, session_.current, reply), 0);
        } else {
          ++missed;
        }
        break;
      case DeviceChange::kRemoval:
        CloseDevice(session_.transport, session_.current);
        session_.current = nullptr;
        break;
      case DeviceChange::kNone:
        break;
    }
  }
  EXPECT_EQ(connected, 50);
  EXPECT_EQ(missed, 0);
  EXPECT_TRUE(sim.WaitFor("unplugged scene-0050"));
}

}  // namespace
}  // namespace velk
