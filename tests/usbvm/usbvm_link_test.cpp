// The transport on a real USB stack: the test guest's kernel, udev and
// libusb, with velk-usbvm-device playing the unit behind dummy_hcd. Each
// case plugs a unit with its faults, runs the failing command, then the
// commands after it, and counts the recovery requests the unit saw. It
// runs only in the guest (tests/usbvm/guest-tests), as root there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/device_control.h"
#include "device/discovery.h"
#include "device/plugin_center.h"
#include "device/sim_folder.h"
#include "device/transport_interface.h"
#include "platform/paths.h"
#include "sim/device_model.h"
#include "tests/support/child_process.h"
#include "tests/support/link_steps.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;
using test::Chunk;
using test::TransferPattern;

// A plugged unit: the device program, and what it said it saw.
class Unit {
 public:
  explicit Unit(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {std::string(VELKSN_USBVM_DEVICE)};
    argv.insert(argv.end(), options.begin(), options.end());
    started_ = program_.Start(argv, {});
    std::string line;
    plugged_ = started_ && program_.ReadLine(line, 5000) && line == "plugged";
  }
  ~Unit() { Unplug(); }

  bool plugged() const { return plugged_; }

  // The unit's path once udev has marked it; empty after timeoutMs.
  static std::string WaitForPath(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::vector<std::string> paths;
      if (EnumDevicePaths(paths) > 0) return paths[0];
      if (Clock::now() > end) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Unplugs and ends the program; every line it wrote is in lines().
  void Unplug() {
    if (!program_.running()) return;
    program_.Signal(SIGTERM);
    program_.WaitForExit(5000, lines_);
  }
  // Shows what the unit saw, for a failed case.
  void Show() const {
    for (const std::string& l : lines_) std::printf("unit: %s\n", l.c_str());
  }
  int Count(const char* what) const {
    int n = 0;
    for (const std::string& l : lines_) n += l == what ? 1 : 0;
    return n;
  }

 private:
  test::ChildProcess program_;
  bool started_ = false;
  bool plugged_ = false;
  std::vector<std::string> lines_;
};

class UsbVmLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VELKSN_USBVM_GUEST") == nullptr) GTEST_SKIP() << "runs only in the test guest";
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    SetSimulationEnabled(0);
    transport_ = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    Close();
    SetSimulationEnabled(-1);
  }
  void Close() {
    if (transport_ != nullptr && handle_ != nullptr) transport_->Zub_Close(&handle_);
    handle_ = nullptr;
  }
  // Plugs a unit and opens it.
  void Plug(Unit& unit) {
    ASSERT_TRUE(unit.plugged());
    const std::string path = Unit::WaitForPath(10000);
    ASSERT_FALSE(path.empty()) << "udev did not mark the unit";
    ASSERT_EQ(transport_->Zub_Open(&handle_, path.c_str()), 0) << path;
  }

  const DeviceTransport* transport_ = nullptr;
  void* handle_ = nullptr;
};

TEST_F(UsbVmLinkTest, A64KiBWriteReadsBackIdenticalAndTheBurnFinishes) {
  Unit unit({});
  Plug(unit);
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(std::memcmp(reply, usb::kBurnGreeting, 16), 0);
  EXPECT_EQ(usb::Load32(reply + usb::kReplyPrivateSize), 1048576u);
  for (std::uint32_t k = 0; k < 4; ++k) {
    ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 128 * k, TransferPattern(k).data()), 0);
  }
  Chunk back(usb::kTransferSize);
  for (std::uint32_t k = 0; k < 4; ++k) {
    ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 128 * k, back.data()), 0);
    EXPECT_EQ(back, TransferPattern(k)) << "transfer " << k;
  }
  unsigned char finish[68] = {};
  ASSERT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  Close();
  unit.Unplug();
  EXPECT_EQ(unit.Count("bulk-only reset"), 0);
}

// The recovery table: the failed command fails with its result, within its
// bound; the next commands find the unit in step (nothing drained, nothing
// retried), after the recovery requests the unit must have seen.
TEST_F(UsbVmLinkTest, AfterEachFailureTheNextCommandsFindTheUnitInStep) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    sim::Command failing;
    std::int32_t result;
    int bulkOnlyResets;
    int portResets;
  };
  const Case cases[] = {
      {"stall on out",
       {"--fault", "stall:write:data:1"},
       sim::Command::kWrite,
       ZUB_ERROR_STALL,
       1,
       0},
      {"stall on in", {"--fault", "stall:read:data:1"}, sim::Command::kRead, ZUB_ERROR_STALL, 1, 0},
      {"refused greeting, its status block left unread",
       {"--fault", "greeting:handshake:data:1"},
       sim::Command::kHandshake,
       kHandshakeBadGreeting,
       1,
       0},
      {"a unit that refuses the reset gets a port reset",
       {"--fault", "stall:write:data:1", "--refuse-reset"},
       sim::Command::kWrite,
       ZUB_ERROR_STALL,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit(c.options);
    Plug(unit);
    if (c.failing != sim::Command::kHandshake) {
      unsigned char reply[32] = {};
      ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
    }
    EXPECT_EQ(test::RunFailingCommand(transport_, handle_, c.failing), c.result);
    test::ExpectInStep(transport_, handle_);
    Close();
    unit.Unplug();
    EXPECT_EQ(unit.Count("bulk-only reset"), c.bulkOnlyResets);
    EXPECT_EQ(unit.Count("port reset"), c.portResets);
    if (HasFailure()) unit.Show();
  }
}

// A unit that stops answering, or leaves the bus, mid-transfer: the
// command fails with a timeout or "no device" within its bound, never a
// hang.
TEST_F(UsbVmLinkTest, ASilentOrVanishedUnitFailsTheCommandInTime) {
  setenv("VELKSN_USB_TIMEOUT_READ_MS", "1500", 1);
  setenv("VELKSN_USB_TIMEOUT_WRITE_MS", "1500", 1);
  struct Case {
    const char* name;
    const char* fault;
    sim::Command failing;
    std::int32_t result;
  };
  const Case cases[] = {
      {"silent in its read", "silent:read:data:1", sim::Command::kRead, ZUB_ERROR_TIMEOUT},
      {"gone in its write", "vanish:write:data:2", sim::Command::kWrite, ZUB_ERROR_NO_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit({"--fault", c.fault});
    Plug(unit);
    unsigned char reply[32] = {};
    ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
    Chunk back(usb::kTransferSize);
    const auto start = Clock::now();
    std::int32_t result = 0;
    for (int k = 0; k < 2 && result == 0; ++k) {
      result = c.failing == sim::Command::kRead
                   ? EZub_Dev_Read(transport_, handle_, 0, back.data())
                   : EZub_Dev_Write(transport_, handle_, 128 * k, TransferPattern(1).data());
    }
    EXPECT_EQ(result, c.result);
    // The transfer's bound, the recovery's (a reset request and a port
    // reset of a unit that answers nothing) and a margin.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
    Close();
  }
  unsetenv("VELKSN_USB_TIMEOUT_READ_MS");
  unsetenv("VELKSN_USB_TIMEOUT_WRITE_MS");
}

}  // namespace
}  // namespace velk
