// The device link end to end: the station's commands through eZub.so (found
// through the plug-in manager) to a velk-devsim process, over each form of
// the link: the Unix socket, and the loopback TCP port of velk-devsim --tcp.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "devsim_process.h"
#include "platform/paths.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using test::DevSim;
using Chunk = std::vector<unsigned char>;

// Makes the contents of chunk k. As 131 is odd, chunks 0 to 255 all start with different bytes, so
// a chunk stored in another's place is noticed. Without i >> 9 the bytes would repeat every 256
// positions; with it, k = 1 gives 131 at i = 0 and 3584 + 131 + 1, cut to 132, at i = 512.
Chunk Pattern(std::uint32_t k) {
  Chunk b(usb::kTransferSize);
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<unsigned char>(i * 7 + k * 131 + (i >> 9));
  return b;
}

class SimLinkTest : public ::testing::TestWithParam<bool> {
 protected:
  // The simulator's arguments for the form under test.
  static std::vector<std::string> With(std::vector<std::string> args) {
    // Goes in front so that an option such as --fault keeps its value right behind it.
    if (GetParam()) args.insert(args.begin(), "--tcp");
    return args;
  }

  void SetUp() override {
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    setenv("VELKSN_TRANSFER_TIMEOUT_MS", "300", 1);
    transport_ = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use transport_
    // without checking it.
    ASSERT_NE(transport_, nullptr);
  }
  // Also runs after a failed ASSERT has left a test early with the handle open. The test's DevSim
  // is a local of its body and is already destroyed by then.
  void TearDown() override {
    if (handle_ != nullptr) transport_->Zub_Close(&handle_);
    unsetenv("VELKSN_TRANSFER_TIMEOUT_MS");
    plat::SetProgramFolderForTesting("");
  }
  void Open(const DevSim& sim, const std::string& name = "velk0") {
    ASSERT_EQ(transport_->Zub_Open(&handle_, sim.PathOf(name).c_str()), 0);
    ASSERT_NE(handle_, nullptr);
  }

  const DeviceTransport* transport_ = nullptr;
  void* handle_ = nullptr;
};

// Takes one device through a whole burn and then through two ways of plugging it in again. All
// writes come before the first read, so a chunk that overwrote another one shows up in the
// comparison.
TEST_P(SimLinkTest, AWholeImageIsBurnedReadBackAndFinished) {
  DevSim sim(With({}));
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  Open(sim);
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  // The device states its size in bytes, and that sets how many chunks both loops cover.
  const std::uint32_t size = usb::Load32(reply + usb::kReplyPrivateSize);
  ASSERT_EQ(size, 1048576u);
  for (std::uint32_t k = 0; k < size / usb::kTransferSize; ++k) {
    // Each chunk's address lies 128 past the one before, so chunk 3 goes to 384.
    ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 128 * k, Pattern(k).data()), 0) << k;
  }
  Chunk back(usb::kTransferSize);
  for (std::uint32_t k = 0; k < size / usb::kTransferSize; ++k) {
    ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 128 * k, back.data()), 0) << k;
    ASSERT_EQ(back, Pattern(k)) << k;
  }
  // The flag makes the device refuse reads, as the next line checks, so the whole read-back has to
  // be done before it is set.
  ASSERT_EQ(EZub_Dev_SetFlag(transport_, handle_), 0);
  EXPECT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), kReadBadStatus);
  unsigned char finish[68] = {};
  ASSERT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  // A finished device leaves its burn mode: it unplugs itself.
  EXPECT_TRUE(sim.WaitFor("unplugged velk0"));
  // The handle is still open though the device is gone. Commands must fail, with whichever code,
  // while closing must still succeed and clear the handle.
  EXPECT_NE(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(transport_->Zub_Close(&handle_), 0);
  EXPECT_EQ(handle_, nullptr);

  // Plugged in again, it still holds the burn and the flag; a device
  // plugged fresh holds neither.
  sim.Command("plug velk0");
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  Open(sim);
  EXPECT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), kReadBadStatus);
  transport_->Zub_Close(&handle_);
  sim.Command("unplug velk0");
  ASSERT_TRUE(sim.WaitFor("unplugged velk0"));
  sim.Command("plug-fresh velk0");
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  Open(sim);
  // Address 128 is chunk 1, which was burned with a pattern starting with 131. Result 0 shows that
  // the flag is gone, and the zeros that the data is.
  ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 128, back.data()), 0);
  EXPECT_EQ(back, Chunk(usb::kTransferSize, 0));
}

// Every fault the simulator injects, and what the command that meets it
// returns. The session runs handshake, write, read, set-flag, finish and
// stops at the command that should fail; those before it must succeed.
enum Step { kHandshake, kWrite, kRead, kSetFlag, kFinish };
struct FaultCase {
  const char* fault;
  Step failing;
  std::int32_t result;
};

TEST_P(SimLinkTest, EveryInjectedFaultGivesItsResult) {
  // Most faults read kind:command:phase. A stall in the command or data phase comes back as the
  // transport's own code, but in the status phase the command replaces it with its own code:
  // silent:handshake:status gives kHandshakeStatusRecv, not ZUB_ERROR_TIMEOUT. A wrong status and
  // a wrong signature share one code per command.
  const FaultCase cases[] = {
      {"stall:handshake:command", kHandshake, ZUB_ERROR_STALL},
      {"stall:handshake:data", kHandshake, ZUB_ERROR_STALL},
      {"stall:handshake:status", kHandshake, kHandshakeStatusRecv},
      {"status:handshake", kHandshake, kHandshakeBadStatus},
      {"signature:handshake", kHandshake, kHandshakeBadStatus},
      {"greeting", kHandshake, kHandshakeBadGreeting},
      {"update-mode", kHandshake, kHandshakeBadGreeting},
      {"stall:write:command", kWrite, ZUB_ERROR_STALL},
      {"stall:write:data", kWrite, ZUB_ERROR_STALL},
      {"stall:write:status", kWrite, kWriteStatusRecv},
      {"status:write", kWrite, kWriteBadStatus},
      {"signature:write", kWrite, kWriteBadStatus},
      {"stall:read:command", kRead, ZUB_ERROR_STALL},
      {"stall:read:data", kRead, ZUB_ERROR_STALL},
      {"stall:read:status", kRead, kReadStatusRecv},
      {"status:read", kRead, kReadBadStatus},
      {"signature:read", kRead, kReadBadStatus},
      {"stall:setflag:command", kSetFlag, ZUB_ERROR_STALL},
      {"stall:setflag:data", kSetFlag, ZUB_ERROR_STALL},
      {"stall:setflag:status", kSetFlag, kSetFlagStatusRecv},
      {"status:setflag", kSetFlag, kSetFlagBadStatus},
      {"signature:setflag", kSetFlag, kSetFlagBadStatus},
      {"setflag-reply", kSetFlag, kSetFlagBadReply},
      {"stall:finish:command", kFinish, ZUB_ERROR_STALL},
      {"stall:finish:data", kFinish, ZUB_ERROR_STALL},
      {"stall:finish:status", kFinish, kFinishStatusRecv},
      {"status:finish", kFinish, kFinishBadStatus},
      {"signature:finish", kFinish, kFinishBadStatus},
      {"silent:read:data", kRead, ZUB_ERROR_TIMEOUT},
      {"silent:handshake:status", kHandshake, kHandshakeStatusRecv},
      {"vanish:write:data", kWrite, ZUB_ERROR_NO_DEVICE},
      {"vanish:finish:command", kFinish, ZUB_ERROR_NO_DEVICE},
  };
  const Chunk data = Pattern(1);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each row gets a simulator of its own, so no fault, flag or written data carries over from
    // the row before.
    DevSim sim(With({"--fault", c.fault}));
    ASSERT_TRUE(sim.WaitFor("plugged velk0"));
    Open(sim);
    unsigned char reply[68] = {};
    Chunk back(usb::kTransferSize);
    // Counts through Step, so the enumerators must stay in session order. For a kRead row it runs
    // steps 0, 1 and 2 and expects 0, 0 and then c.result.
    for (int step = kHandshake; step <= c.failing; ++step) {
      std::memset(reply, 0, sizeof reply);
      // Keeps a step that the switch does not handle from passing as a success.
      std::int32_t r = -1000;
      switch (step) {
        case kHandshake:
          r = EZub_Dev_ShankeHand(transport_, handle_, reply);
          break;
        case kWrite:
          r = EZub_Dev_Write(transport_, handle_, 0, data.data());
          break;
        case kRead:
          r = EZub_Dev_Read(transport_, handle_, 0, back.data());
          break;
        case kSetFlag:
          r = EZub_Dev_SetFlag(transport_, handle_);
          break;
        case kFinish:
          r = EZub_Dev_Finish(transport_, handle_, reply);
          break;
      }
      EXPECT_EQ(r, step == c.failing ? c.result : 0) << "step " << step;
    }
    // The greeting is refused, yet its bytes must still reach the caller's buffer.
    if (std::strcmp(c.fault, "update-mode") == 0) {
      EXPECT_EQ(std::memcmp(reply, "QTRS", 4), 0);
    }
    // This fault takes away the device and not just one transfer, so the simulator must report it
    // unplugged as well.
    if (std::strncmp(c.fault, "vanish", 6) == 0) {
      EXPECT_TRUE(sim.WaitFor("unplugged velk0"));
    }
    // Closes while this row's simulator still runs, and leaves handle_ null for the next row's
    // Open.
    transport_->Zub_Close(&handle_);
  }
}

TEST_P(SimLinkTest, AWrongFinishReplyReachesTheCaller) {
  DevSim sim(With({"--fault", "finish-reply"}));
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  Open(sim);
  unsigned char reply[68] = {};
  // The command returns 0 although the text is wrong, so its result alone does not prove a
  // finished burn: the caller has to compare the reply.
  ASSERT_EQ(EZub_Dev_Finish(transport_, handle_, reply), 0);
  EXPECT_STRNE(reinterpret_cast<char*>(reply), "usb_burn_finish");
  // Not finished, so the device stays.
  sim.Command("list");
  EXPECT_TRUE(sim.WaitFor("devices 1"));
}

TEST_P(SimLinkTest, ADeviceThatStopsReadingNeverBlocksASend) {
  // Replaces the 300 ms from SetUp because all 16 calls below must time out: at one timeout each
  // they take about 1.6 s instead of 4.8 s.
  setenv("VELKSN_TRANSFER_TIMEOUT_MS", "100", 1);
  DevSim sim(With({"--fault", "silent:write:command"}));
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  Open(sim);
  // Each send waits for an answer that never comes; once the device's queue
  // is full, the send itself must give up too.
  std::vector<unsigned char> chunk(usb::kTransferSize, 0x11);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(EZub_Dev_Write(transport_, handle_, 0, chunk.data()), ZUB_ERROR_TIMEOUT) << i;
    std::uint32_t moved = 0;
    EXPECT_EQ(transport_->Zub_Send(&handle_, chunk.data(), usb::kTransferSize, &moved),
              ZUB_ERROR_TIMEOUT);
  }
}

TEST_P(SimLinkTest, OpeningAndMisuseFailCleanly) {
  DevSim sim(With({}));
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  // ZUB_ERROR_PATH is for text that cannot name a device, ZUB_ERROR_NOT_FOUND for a proper path
  // with nothing behind it, such as nobody.sock. The 200-character name is longer than the 108
  // bytes a Unix socket address holds on Linux.
  const std::pair<std::string, std::int32_t> paths[] = {
      {"", ZUB_ERROR_PATH},
      {"com1:", ZUB_ERROR_PATH},
      {"sim:", ZUB_ERROR_PATH},
      {"sim:" + sim.folder() + "/nobody.sock", ZUB_ERROR_NOT_FOUND},
      {"sim:/" + std::string(200, 'x'), ZUB_ERROR_PATH},
      {"usb:", ZUB_ERROR_PATH},
      {"usb:1", ZUB_ERROR_PATH},
      {"usb:1:999", ZUB_ERROR_PATH},
  };
  for (const auto& [path, result] : paths) {
    // Starts non-null so that the check below proves a failed open clears the handle.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(transport_->Zub_Open(&handle, path.c_str()), result) << path;
    EXPECT_EQ(handle, nullptr) << path;
  }
  EXPECT_EQ(transport_->Zub_Open(nullptr, sim.PathOf("velk0").c_str()), ZUB_ERROR_INVALID);
  void* none = nullptr;
  // Any value but 0 would do: the refused send must reset the count, not leave it.
  std::uint32_t moved = 7;
  unsigned char byte = 0;
  EXPECT_EQ(transport_->Zub_Send(&none, &byte, 1, &moved), ZUB_ERROR_INVALID);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(transport_->Zub_Recv(nullptr, &byte, 1, &moved), ZUB_ERROR_INVALID);
  EXPECT_EQ(transport_->Zub_Close(&none), 0);
  EXPECT_EQ(transport_->Zub_Reserved(&none), ZUB_ERROR_UNSUPPORTED);

  // A device out of step answers a stray transfer with a stall, and the
  // next command still goes through.
  Open(sim);
  EXPECT_EQ(transport_->Zub_Send(&handle_, &byte, 1, &moved), ZUB_ERROR_STALL);
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, SimLinkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& form) {
                           // Takes the place of the index in the test names, which then end in
                           // /UnixSocket or /LoopbackTcp. GoogleTest accepts only letters, digits
                           // and underscores here.
                           return form.param ? "LoopbackTcp" : "UnixSocket";
                         });

// Loads the library directly, without the plug-in manager, so the answers checked here come from
// the library's own export.
TEST(EzubExportTest, ServesOnlyItsIdentifierInAnyCase) {
  const std::string path = std::string(VELKSN_PROGRAM_DIR) + "/eZub.so";
  // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
  // the library's symbols out of later lookups, which matters as plug-ins export the same name.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry =
      reinterpret_cast<const void* (*)(const char*)>(dlsym(library, "VelkPluginInterface"));
  ASSERT_NE(entry, nullptr);
  const void* table = entry(VELK_ID_EZUB);
  EXPECT_NE(table, nullptr);
  // Letter case is ignored and text after the identifier does not count, but an identifier one
  // character short is refused.
  EXPECT_EQ(entry("B81D07E5-4C2A-4E93-8D61-0F7A9C3E52B4"), table);
  EXPECT_EQ(entry("b81d07e5-4c2a-4e93-8d61-0f7a9c3e52b4 and more"), table);
  EXPECT_EQ(entry("b81d07e5-4c2a-4e93-8d61-0f7a9c3e52b"), nullptr);
  EXPECT_EQ(entry(VELK_ID_DSKAP), nullptr);
  EXPECT_EQ(entry(nullptr), nullptr);
}

}  // namespace
}  // namespace velk
