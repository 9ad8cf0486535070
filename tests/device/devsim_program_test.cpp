// The velk-devsim program as an operator runs it: its help, its folder, and
// the scenario that plugs one device after another.
#include <gtest/gtest.h>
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
#include "platform/paths.h"
#include "tests/support/temp_dir.h"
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
                           "--scenario", "--size", "update-mode", "vanish", "0700"}) {
    EXPECT_NE(out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(RunDevSim("--fault explode --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--size 1000 --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--bogus", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish sideways --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish leave:5 --dir /nonexistent/x", out), 2);
  EXPECT_EQ(RunDevSim("--after-finish stay:x --dir /nonexistent/x", out), 2);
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
  EXPECT_NE(out.find(folder + " may be written by other users (mode 1777)"), std::string::npos) << out;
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
  DevSim first;
  ASSERT_TRUE(first.WaitFor("plugged velk0"));
  {
    DevSim second({"--dir", first.folder(), "velk0"});
    EXPECT_FALSE(second.WaitFor("plugged velk0", 500));
  }
  void* handle = nullptr;
  ASSERT_EQ(transport->Zub_Open(&handle, first.PathOf("velk0").c_str()), 0);
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
  transport->Zub_Close(&handle);

  // A simulator killed outright leaves its socket; the next one replaces it.
  const std::string folder = first.folder();
  DevSim crashed({"--dir", folder, "gone"});
  ASSERT_TRUE(crashed.WaitFor("plugged gone"));
  crashed.Kill();
  DevSim next({"--dir", folder, "gone"});
  EXPECT_TRUE(next.WaitFor("plugged gone"));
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
