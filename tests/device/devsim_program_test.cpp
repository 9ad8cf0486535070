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

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "device/sim_folder.h"
#include "devsim_process.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace velk {
namespace {

using test::DevSim;

// Runs velk-devsim with args; returns its exit status and standard output.
int RunDevSim(const std::string& args, std::string& out) {
  const std::string command = std::string(VELKSN_PROGRAM_DIR) + "/velk-devsim " + args + " 2>/dev/null";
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
}

TEST(DevSimProgramTest, TheFolderIsPrivateToItsUser) {
  TempDir root;
  const std::string folder = root.File("sim");
  ASSERT_TRUE(PrepareSimFolder(folder));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(PrepareSimFolder(folder));
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A symbolic link could lead anywhere: refused.
  const std::string link = root.File("link");
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrepareSimFolder(link));
  EXPECT_EQ(errno, EPERM);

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

}  // namespace
}  // namespace velk
