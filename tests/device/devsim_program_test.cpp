// The velk-devsim program as an operator runs it: its help, its folder, the
// scenario that plugs one device after another, and the loopback form's
// secret.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "device/sim_folder.h"
#include "device/unit_identity.h"
#include "devsim_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"
#include "wire/sim_entry.h"
#include "wire/sim_messages.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using test::DevSim;

// Runs velk-devsim with args for at most 10 seconds; returns its exit
// status and what it printed.
int RunDevSim(const std::string& args, std::string& out) {
  const std::string command =
      "timeout 10 " + std::string(VELKSN_PROGRAM_DIR) + "/velk-devsim " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  out.clear();
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DevSimProgramTest, HelpDocumentsTheOptionsAndBadInputIsRefused) {
  std::string out;
  ASSERT_EQ(RunDevSim("--help", out), 0);
  for (const char* word : {"--dir", "VELKSN_SIM_DIR", "XDG_RUNTIME_DIR", "--fault", "--control",
                           "--scenario", "--size", "update-mode", "vanish", "0700", "--tcp",
                           "loopback PORT SECRET", "--after-failure", "leave[:MS]", "scene-NNNN"}) {
    EXPECT_NE(out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(RunDevSim("--fault explode --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--size 1000 --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--bogus", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish sideways --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish leave:5 --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish stay:x --dir /nonexistent/x", out), 2);
  for (const char* bad : {"sideways", "stay:5", "leave:x", "leave:", ""}) {
    EXPECT_EQ(RunDevSim(std::string("--after-failure '") + bad + "' --dir /nonexistent/x", out), 2)
        << bad;
  }
}

TEST(DevSimProgramTest, TheFolderIsPrivateToItsUserAndNeverChanged) {
  TempDir root;
  const std::string folder = root.File("sim");
  ASSERT_TRUE(PrepareSimFolder(folder));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // An existing folder is taken as it is when only its owner may write it,
  // and refused, unchanged, when others may: it could be anybody's $HOME.
  struct Case {
    mode_t mode;
    bool usable;
  };
  for (const Case c : {Case{0700, true}, Case{0755, true}, Case{0775, false}, Case{0757, false},
                       Case{01777, false}}) {
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    errno = 0;
    EXPECT_EQ(PrepareSimFolder(folder), c.usable) << std::oct << c.mode;
    if (!c.usable) {
      EXPECT_EQ(errno, EPERM) << std::oct << c.mode;
    }
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
  }
  // velk-devsim says why it will not use such a folder.
  std::string out;
  EXPECT_EQ(RunDevSim("--dir " + folder, out), 2);
  EXPECT_NE(out.find(folder + " may be written by other users (mode 1777)"), std::string::npos)
      << out;
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);

  // A symbolic link could lead anywhere, a file is no folder, and a folder
  // of another user is not ours to use.
  const std::string link = root.File("link");
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  const std::string file = root.Write("file", "x");
  for (const std::string& refused : {link, file}) {
    errno = 0;
    EXPECT_FALSE(PrepareSimFolder(refused)) << refused;
    EXPECT_EQ(errno, EPERM) << refused;
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PrepareSimFolder(folder));
  }
  EXPECT_FALSE(PrepareSimFolder(root.File("no/such/parent")));

  setenv("VELKSN_SIM_DIR", "/some/where", 1);
  EXPECT_EQ(SimFolder(), "/some/where");
  unsetenv("VELKSN_SIM_DIR");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SimFolder(), runtime != nullptr && *runtime != '\0'
                             ? std::string(runtime) + "/velksn-sim"
                             : "/tmp/velksn-sim-" + std::to_string(getuid()));
}

TEST(DevSimProgramTest, ALiveDeviceIsNotTakenOverButAStaleSocketIs) {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  ASSERT_NE(transport, nullptr);
  // Each form, and a simulator of the other form finding what it left.
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "loopback" : "socket");
    const std::vector<std::string> form =
        tcp ? std::vector<std::string>{"--tcp"} : std::vector<std::string>{};
    const std::vector<std::string> otherForm =
        tcp ? std::vector<std::string>{} : std::vector<std::string>{"--tcp"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    DevSim first(form);
    ASSERT_TRUE(first.WaitFor("plugged velk0"));
    for (const auto& secondForm : {form, otherForm}) {
      DevSim second(with({"--dir", first.folder(), "velk0"}, secondForm));
      EXPECT_FALSE(second.WaitFor("plugged velk0", 500));
    }
    void* handle = nullptr;
    ASSERT_EQ(transport->Zub_Open(&handle, first.PathOf("velk0").c_str()), 0);
    unsigned char reply[32] = {};
    EXPECT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
    transport->Zub_Close(&handle);

    // A simulator killed outright leaves its entry; the next one replaces
    // it, and one of either form clears it away at start.
    const std::string folder = first.folder();
    DevSim crashed(with({"--dir", folder, "gone"}, form));
    ASSERT_TRUE(crashed.WaitFor("plugged gone"));
    crashed.Kill();
    {
      DevSim next(with({"--dir", folder, "gone"}, form));
      EXPECT_TRUE(next.WaitFor("plugged gone"));
      next.Kill();
    }
    DevSim other(with({"--dir", folder, "other"}, otherForm));
    EXPECT_TRUE(other.WaitFor("cleared gone.sock"));
  }
  plat::SetProgramFolderForTesting("");
}

// Any local user may connect to a loopback port: a device served on one
// takes a host only once it has sent the secret from the device's entry,
// which only the simulator's user can read. Others are closed, and never
// hold the device.
TEST(DevSimProgramTest, ALoopbackDeviceServesOnlyAHostThatSendsItsSecret) {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  ASSERT_NE(transport, nullptr);
  DevSim sim({"--tcp"});
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  const std::string entry = sim.folder() + "/velk0.sock";
  struct stat st {};
  ASSERT_EQ(lstat(entry.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::uint16_t port = 0;
  std::string secret;
  ASSERT_TRUE(wire::ReadLoopbackEntry(entry, port, secret));

  auto dial = [port] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  // A handshake command as the host would send it, after what leads it.
  auto knock = [&](const std::string& lead) {
    const int fd = dial();
    std::vector<std::uint8_t> bytes(lead.begin(), lead.end());
    std::uint8_t header[VELK_SIM_HEADER_SIZE];
    VelkSimPutHeader(header, VELK_SIM_OUT, 0, usb::kCommandBlockSize);
    bytes.insert(bytes.end(), header, header + sizeof header);
    bytes.resize(bytes.size() + usb::kCommandBlockSize, 0);
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    return fd;
  };
  // What the device sends back before it closes or a second has passed:
  // -1 when it is still open then.
  auto answered = [](int fd) {
    long total = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return -1L;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return total;
      total += n;
    }
  };

  // A stranger that sends nothing, or cuts the secret short, holds nothing.
  const int silent = dial();
  const int halfway = dial();
  EXPECT_EQ(send(halfway, secret.data(), 10, MSG_NOSIGNAL), 10);
  void* handle = nullptr;
  ASSERT_EQ(transport->Zub_Open(&handle, sim.PathOf("velk0").c_str()), 0);
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);

  // Wrong secrets, of the right length or not, are closed unanswered.
  std::string wrong = secret;
  wrong[31] = wrong[31] == '0' ? '1' : '0';
  for (const std::string& lead : {wrong, std::string(), std::string(40, 'A')}) {
    const int fd = knock(lead);
    EXPECT_EQ(answered(fd), 0) << lead;
    close(fd);
  }
  // The host that holds the device still has it.
  EXPECT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
  transport->Zub_Close(&handle);
  close(silent);
  close(halfway);

  // The right secret is answered: the acknowledgement and the greeting.
  const int host = knock(secret);
  pollfd p{host, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  std::uint8_t ack[VELK_SIM_HEADER_SIZE] = {};
  ASSERT_EQ(recv(host, ack, sizeof ack, MSG_WAITALL), static_cast<ssize_t>(sizeof ack));
  EXPECT_EQ(ack[0], VELK_SIM_ACK);
  close(host);
  plat::SetProgramFolderForTesting("");
}

TEST(DevSimProgramTest, TheScenarioPlugsTheNextDeviceWhenOneIsFinished) {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  ASSERT_NE(transport, nullptr);
  DevSim sim({"--scenario", "2", "--interval", "50"});
  for (const char* name : {"scene-0001", "scene-0002"}) {
    ASSERT_TRUE(sim.WaitFor(std::string("plugged ") + name)) << name;
    void* handle = nullptr;
    ASSERT_EQ(transport->Zub_Open(&handle, sim.PathOf(name).c_str()), 0);
    unsigned char reply[68] = {};
    EXPECT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
    std::memset(reply, 0, sizeof reply);
    EXPECT_EQ(EZub_Dev_Finish(transport, handle, reply), 0);
    EXPECT_TRUE(sim.WaitFor(std::string("unplugged ") + name)) << name;
    transport->Zub_Close(&handle);
  }
  plat::SetProgramFolderForTesting("");
}

// A device that stays after its finish is still in burn mode for the next
// connection; one that returns leaves and comes back under its name with
// what it stored. Either is taken off when its time is up.
TEST(DevSimProgramTest, AfterItsFinishADeviceStaysOrComesBackAsAsked) {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  ASSERT_NE(transport, nullptr);
  for (const char* afterFinish : {"stay:1000", "return:1000"}) {
    SCOPED_TRACE(afterFinish);
    const bool returns = afterFinish[0] == 'r';
    DevSim sim({"--after-finish", afterFinish, "unit"});
    ASSERT_TRUE(sim.WaitFor("plugged unit"));
    const UnitIdentity unit = IdentifyUnit(sim.PathOf("unit"));
    EXPECT_TRUE(unit.namesUnit) << unit.text;
    void* handle = nullptr;
    ASSERT_EQ(transport->Zub_Open(&handle, sim.PathOf("unit").c_str()), 0);
    std::vector<unsigned char> data(usb::kTransferSize, 0x5A);
    unsigned char reply[68] = {};
    ASSERT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
    ASSERT_EQ(EZub_Dev_Write(transport, handle, 0, data.data()), 0);
    std::memset(reply, 0, sizeof reply);
    ASSERT_EQ(EZub_Dev_Finish(transport, handle, reply), 0);
    transport->Zub_Close(&handle);
    if (returns) {
      ASSERT_TRUE(sim.WaitFor("unplugged unit"));
      ASSERT_TRUE(sim.WaitFor("plugged unit"));
      ASSERT_TRUE(sim.WaitFor("returned unit"));
    }
    // The same unit by its serial number, greeted again and still holding
    // what was written.
    EXPECT_EQ(IdentifyUnit(sim.PathOf("unit")).text, unit.text);
    ASSERT_EQ(transport->Zub_Open(&handle, sim.PathOf("unit").c_str()), 0);
    ASSERT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
    std::vector<unsigned char> back(usb::kTransferSize);
    ASSERT_EQ(EZub_Dev_Read(transport, handle, 0, back.data()), 0);
    EXPECT_EQ(back, data);
    transport->Zub_Close(&handle);
    EXPECT_TRUE(sim.WaitFor("unplugged unit", 5000));
  }
  plat::SetProgramFolderForTesting("");
}

// Opens the simulated device at path, greets it, writes one transfer of
// fill at sector 0 and, when the write went well and finish is true,
// finishes it. Returns the write's result.
int BurnOnce(const DeviceTransport* transport, const std::string& path, unsigned char fill,
             bool finish) {
  void* handle = nullptr;
  if (transport->Zub_Open(&handle, path.c_str()) != 0) return -1;
  unsigned char reply[68] = {};
  int result = EZub_Dev_ShankeHand(transport, handle, reply);
  if (result == 0) {
    std::vector<unsigned char> data(usb::kTransferSize, fill);
    result = EZub_Dev_Write(transport, handle, 0, data.data());
  }
  if (result == 0 && finish) result = EZub_Dev_Finish(transport, handle, reply);
  transport->Zub_Close(&handle);
  return result;
}

const DeviceTransport* SimTransport() {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  return static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
}

// A second scenario in the same folder numbers its units on: the first
// run's unit keeps what it stored, as a second batch on a line never
// erases the first.
TEST(DevSimProgramTest, ASecondScenarioInTheFolderNumbersItsUnitsOn) {
  const DeviceTransport* transport = SimTransport();
  ASSERT_NE(transport, nullptr);
  TempDir root;
  const std::string folder = root.File("sim");
  auto sock = [&](const char* name) { return "sim:" + folder + "/" + name + ".sock"; };
  {
    DevSim first({"--dir", folder, "--scenario", "1", "--interval", "0"});
    ASSERT_TRUE(first.WaitFor("plugged scene-0001"));
    ASSERT_EQ(BurnOnce(transport, sock("scene-0001"), 0x11, true), 0);
    ASSERT_TRUE(first.WaitFor("unplugged scene-0001"));
  }
  std::string firstSerial;
  ASSERT_TRUE(plat::ReadWholeFile(folder + "/scene-0001.serial", firstSerial, 64));
  {
    DevSim second({"--dir", folder, "--scenario", "2", "--interval", "0"});
    for (const char* name : {"scene-0002", "scene-0003"}) {
      ASSERT_TRUE(second.WaitFor(std::string("plugged ") + name)) << name;
      ASSERT_EQ(BurnOnce(transport, sock(name), 0x22, true), 0) << name;
      ASSERT_TRUE(second.WaitFor(std::string("unplugged ") + name)) << name;
    }
  }
  std::string area;
  ASSERT_TRUE(plat::ReadWholeFile(folder + "/scene-0001.area", area, 1 << 21));
  ASSERT_GE(area.size(), usb::kTransferSize);
  EXPECT_EQ(area[0], 0x11);
  EXPECT_EQ(area[usb::kTransferSize - 1], 0x11);
  std::string serial;
  ASSERT_TRUE(plat::ReadWholeFile(folder + "/scene-0001.serial", serial, 64));
  EXPECT_EQ(serial, firstSerial);
  plat::SetProgramFolderForTesting("");
}

// A failed unit stays plugged, as a real one stays in its fixture, unless
// --after-failure takes it off; a scenario with faulty units then goes on
// to its next unit instead of waiting for ever.
TEST(DevSimProgramTest, AFailedUnitStaysUnlessItIsToldToLeave) {
  const DeviceTransport* transport = SimTransport();
  ASSERT_NE(transport, nullptr);
  {
    DevSim stays({"--fault", "stall:write:data", "unit"});
    ASSERT_TRUE(stays.WaitFor("plugged unit"));
    EXPECT_EQ(BurnOnce(transport, stays.PathOf("unit"), 0x33, true), ZUB_ERROR_STALL);
    EXPECT_FALSE(stays.WaitFor("unplugged unit", 1500));
  }
  {
    // Greeted only, the unit has not failed: it stays.
    DevSim leaves({"--fault", "stall:write:data", "--after-failure", "leave:100", "unit"});
    ASSERT_TRUE(leaves.WaitFor("plugged unit"));
    void* handle = nullptr;
    ASSERT_EQ(transport->Zub_Open(&handle, leaves.PathOf("unit").c_str()), 0);
    unsigned char reply[68] = {};
    ASSERT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
    EXPECT_FALSE(leaves.WaitFor("unplugged unit", 600));
    // Failed, it is taken off soon after the host's last transfer.
    std::vector<unsigned char> data(usb::kTransferSize, 0x44);
    EXPECT_EQ(EZub_Dev_Write(transport, handle, 0, data.data()), ZUB_ERROR_STALL);
    EXPECT_TRUE(leaves.WaitFor("unplugged unit", 2000));
    transport->Zub_Close(&handle);
  }
  // Every second unit fails; the scenario plugs all three.
  DevSim scenario({"--scenario", "3", "--interval", "0", "--fault", "stall:write:data",
                   "--fault-every", "2", "--after-failure", "leave:100"});
  for (const char* name : {"scene-0001", "scene-0002", "scene-0003"}) {
    ASSERT_TRUE(scenario.WaitFor(std::string("plugged ") + name)) << name;
    const bool faulty = std::string(name) == "scene-0002";
    EXPECT_EQ(BurnOnce(transport, scenario.PathOf(name), 0x55, true), faulty ? ZUB_ERROR_STALL : 0)
        << name;
    ASSERT_TRUE(scenario.WaitFor(std::string("unplugged ") + name)) << name;
  }
  plat::SetProgramFolderForTesting("");
}

}  // namespace
}  // namespace velk

namespace velk::test {
namespace {

// Every fresh unit has a serial number of its own, though it is plugged
// under the name of the one before; a unit plugged again keeps its own.
TEST(DevSimProgramTest, AFreshUnitUnderAnOldNameIsAnotherUnit) {
  DevSim sim({"unit"});
  ASSERT_TRUE(sim.WaitFor("plugged unit"));
  const UnitIdentity first = IdentifyUnit(sim.PathOf("unit"));
  EXPECT_TRUE(first.namesUnit) << first.text;
  sim.Command("unplug unit");
  ASSERT_TRUE(sim.WaitFor("unplugged unit"));
  sim.Command("plug unit");
  ASSERT_TRUE(sim.WaitFor("plugged unit"));
  EXPECT_EQ(IdentifyUnit(sim.PathOf("unit")).text, first.text);
  sim.Command("unplug unit");
  ASSERT_TRUE(sim.WaitFor("unplugged unit"));
  sim.Command("plug-fresh unit");
  ASSERT_TRUE(sim.WaitFor("plugged unit"));
  const UnitIdentity fresh = IdentifyUnit(sim.PathOf("unit"));
  EXPECT_TRUE(fresh.namesUnit);
  EXPECT_NE(fresh.text, first.text);
}

}  // namespace
}  // namespace velk::test
