// The libusb path and udev discovery against a umockdev test bed whose
// device is the device model behind a strict bulk-only device, played URB
// by URB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/device_check.h"
#include "device/device_control.h"
#include "device/device_watch.h"
#include "device/discovery.h"
#include "device/plugin_center.h"
#include "device/sim_folder.h"
#include "device/unit_identity.h"
#include "record/unit_identity.h"
#include "platform/paths.h"
#include "tests/support/link_steps.h"
#include "tests/support/temp_dir.h"
#include "usb_testbed.h"
#include "wire/usb_protocol.h"

// The umockdev preload comes before the AddressSanitizer runtime in the
// library list; that is harmless here, so the sanitizer must not refuse to
// start over it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
#endif
#endif

namespace velk {
namespace {

using test::Chunk;
using test::TransferPattern;
using test::UsbTestbed;
using ::testing::HasSubstr;
using ::testing::Not;

sim::Fault FaultOf(const char* text) {
  sim::Fault f;
  EXPECT_TRUE(sim::ParseFault(text, f)) << text;
  return f;
}

// A failed step leaves a strict device out of step with the host: a status
// block owed after a stall, a slow answer that comes after the host gave
// up, a data phase cut short, a greeting the host refused before reading
// its status block. The link must bring it back before the next command.
struct OutOfStepCase {
  const char* name;
  std::vector<sim::Fault> faults;
  std::vector<test::WireFault> wire;
  sim::Command failing;
  std::int32_t result;
};

class UsbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UsbTestbed::Active()) GTEST_SKIP() << "needs LD_PRELOAD=libumockdev-preload.so.0";
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    setenv("VELKSN_TRANSFER_TIMEOUT_MS", "300", 1);
    SetSimulationEnabled(0);
    transport_ = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    // The device must still be there while it is closed.
    if (transport_ != nullptr && handle_ != nullptr) transport_->Zub_Close(&handle_);
    bed_.reset();
    SetSimulationEnabled(-1);
    unsetenv("VELKSN_TRANSFER_TIMEOUT_MS");
    plat::SetProgramFolderForTesting("");
  }
  void Open() {
    ASSERT_EQ(transport_->Zub_Open(&handle_, UsbTestbed::kPath), 0);
    ASSERT_NE(handle_, nullptr);
  }

  UsbTestbed& Bed(std::vector<sim::Fault> faults = {}, std::vector<test::WireFault> wire = {}) {
    bed_.reset();
    bed_ = std::make_unique<UsbTestbed>(std::move(faults), std::move(wire));
    return *bed_;
  }

  // Runs the case's failing command, then a handshake, a write and a read
  // that must all go through, with one recovery between them.
  void FailThenGoOn(const OutOfStepCase& c) {
    UsbTestbed& bed = Bed(c.faults, c.wire);
    Open();
    EXPECT_EQ(test::RunFailingCommand(transport_, handle_, c.failing), c.result);
    test::ExpectInStep(transport_, handle_);
    const UsbTestbed::Recoveries seen = bed.recoveries();
    EXPECT_EQ(seen.bulkOnlyResets, 1);
    EXPECT_EQ(seen.clearHalts, 2);
    EXPECT_EQ(seen.portResets, 0);
  }

  const DeviceTransport* transport_ = nullptr;
  void* handle_ = nullptr;
  std::unique_ptr<UsbTestbed> bed_;
};

TEST_F(UsbLinkTest, GreetsAndReadsBackA64KiBWriteIdentical) {
  Bed();
  Open();
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(usb::Load32(reply + usb::kReplyPrivateSize), 1048576u);
  ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 128, TransferPattern(1).data()), 0);
  Chunk back(usb::kTransferSize);
  ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 128, back.data()), 0);
  EXPECT_EQ(back, TransferPattern(1));
  ASSERT_EQ(EZub_Dev_SetFlag(transport_, handle_), 0);
  unsigned char finish[68] = {};
  ASSERT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  EXPECT_EQ(transport_->Zub_Close(&handle_), 0);
  EXPECT_EQ(handle_, nullptr);
}

TEST_F(UsbLinkTest, AfterAFailedStepTheNextCommandsFindTheDeviceInStep) {
  using test::WireFault;
  const OutOfStepCase cases[] = {
      {"stall on out, status block owed",
       {FaultOf("stall:write:data:1")},
       {},
       sim::Command::kWrite,
       ZUB_ERROR_STALL},
      {"stall on in, status block owed",
       {FaultOf("stall:read:data:1")},
       {},
       sim::Command::kRead,
       ZUB_ERROR_STALL},
      {"late answer after a timeout",
       {},
       {{WireFault::Kind::kSlow, sim::Command::kRead, sim::Phase::kData, 1, 2000}},
       sim::Command::kRead,
       ZUB_ERROR_TIMEOUT},
      {"late status block after a timeout",
       {},
       {{WireFault::Kind::kSlow, sim::Command::kWrite, sim::Phase::kStatus, 1, 2000}},
       sim::Command::kWrite,
       kWriteStatusRecv},
      {"partial out transfer, then a timeout",
       {},
       {{WireFault::Kind::kPartialOut, sim::Command::kWrite, sim::Phase::kData, 1, 16384}},
       sim::Command::kWrite,
       ZUB_ERROR_TIMEOUT},
      {"refused greeting, status block left unread",
       {FaultOf("greeting:handshake:data:1")},
       {},
       sim::Command::kHandshake,
       kHandshakeBadGreeting},
  };
  for (const OutOfStepCase& c : cases) {
    SCOPED_TRACE(c.name);
    FailThenGoOn(c);
    if (handle_ != nullptr) transport_->Zub_Close(&handle_);
  }
}

// A command abandoned before its status block, on a device that keeps
// that status block queued across the reset: the link drains it, so the
// next command reads its own answer (a retry could run a command twice).
TEST_F(UsbLinkTest, AStatusBlockKeptAcrossTheResetIsDrainedNotTakenAsTheNextAnswer) {
  UsbTestbed& bed = Bed({FaultOf("greeting:handshake:data:1")});
  bed.KeepAnswersAcrossReset();
  Open();
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), kHandshakeBadGreeting);
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(std::memcmp(reply, usb::kBurnGreeting, 16), 0);
  Chunk back(usb::kTransferSize);
  ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 0, TransferPattern(4).data()), 0);
  ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), 0);
  EXPECT_EQ(back, TransferPattern(4));
  EXPECT_EQ(bed.recoveries().bulkOnlyResets, 1);
}

TEST_F(UsbLinkTest, ADeviceThatRefusesTheBulkOnlyResetGetsAPortReset) {
  UsbTestbed& bed = Bed({FaultOf("stall:write:data:1")});
  bed.RefuseBulkOnlyReset();
  Open();
  EXPECT_EQ(EZub_Dev_Write(transport_, handle_, 0, TransferPattern(2).data()), ZUB_ERROR_STALL);
  ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 0, TransferPattern(3).data()), 0);
  Chunk back(usb::kTransferSize);
  ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), 0);
  EXPECT_EQ(back, TransferPattern(3));
  EXPECT_EQ(bed.recoveries().portResets, 1);
}

// Answers longer than asked within their last packet, and a zero-length
// packet after a data phase of whole packets, are taken as they come.
TEST_F(UsbLinkTest, PaddedAnswersAndAZeroLengthPacketAreTolerated) {
  using test::WireFault;
  const std::vector<WireFault> wire = {
      {WireFault::Kind::kPad, sim::Command::kHandshake, sim::Phase::kStatus, 0, 20},
      {WireFault::Kind::kPad, sim::Command::kHandshake, sim::Phase::kData, 0, 31},
      {WireFault::Kind::kPad, sim::Command::kSetFlag, sim::Phase::kData, 0, 444},
      {WireFault::Kind::kPad, sim::Command::kFinish, sim::Phase::kStatus, 0, 600},
      {WireFault::Kind::kZeroLengthPacket, sim::Command::kRead, sim::Phase::kData, 0, 0},
  };
  UsbTestbed& bed = Bed({}, wire);
  Open();
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(usb::Load32(reply + usb::kReplyPrivateSize), 1048576u);
  ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 128, TransferPattern(5).data()), 0);
  Chunk back(usb::kTransferSize);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 128, back.data()), 0);
    EXPECT_EQ(back, TransferPattern(5));
  }
  ASSERT_EQ(EZub_Dev_SetFlag(transport_, handle_), 0);
  unsigned char finish[68] = {};
  ASSERT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  // The finish's status block came with more than a packet behind it: the
  // next command starts from a reset, and nothing of it leaks.
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(bed.recoveries().bulkOnlyResets, 1);
}

// Each command waits as long as its own bound: a write whose status block
// takes 800 ms goes through under a write bound of 3 s while reads keep
// the general 300 ms.
TEST_F(UsbLinkTest, EachCommandHasItsOwnTimeout) {
  using test::WireFault;
  setenv("VELKSN_USB_TIMEOUT_WRITE_MS", "3000", 1);
  setenv("VELKSN_USB_TIMEOUT_FINISH_MS", "3000", 1);
  const std::vector<WireFault> wire = {
      {WireFault::Kind::kSlow, sim::Command::kWrite, sim::Phase::kStatus, 0, 800},
      {WireFault::Kind::kSlow, sim::Command::kRead, sim::Phase::kStatus, 1, 800},
      {WireFault::Kind::kSlow, sim::Command::kFinish, sim::Phase::kData, 0, 800},
  };
  Bed({}, wire);
  Open();
  unsetenv("VELKSN_USB_TIMEOUT_WRITE_MS");
  unsetenv("VELKSN_USB_TIMEOUT_FINISH_MS");
  ASSERT_EQ(EZub_Dev_Write(transport_, handle_, 0, TransferPattern(6).data()), 0);
  Chunk back(usb::kTransferSize);
  EXPECT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), kReadStatusRecv);
  ASSERT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), 0);
  EXPECT_EQ(back, TransferPattern(6));
  unsigned char finish[68] = {};
  EXPECT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
}

// A device that restarts to end the burn leaves the bus after its finish
// reply, before its status block: the burn is finished, not failed.
TEST_F(UsbLinkTest, ADeviceThatLeavesAfterItsFinishReplyHasFinished) {
  Bed({FaultOf("vanish:finish:status")});
  Open();
  unsigned char finish[68] = {};
  EXPECT_EQ(EZub_Dev_Finish(transport_, handle_, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  EXPECT_EQ(transport_->Zub_Close(&handle_), 0);
}

TEST_F(UsbLinkTest, ASilentDeviceGivesATimeoutNotAHang) {
  Bed({FaultOf("silent:read:data")});
  Open();
  Chunk back(usb::kTransferSize);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(EZub_Dev_Read(transport_, handle_, 0, back.data()), ZUB_ERROR_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UsbLinkTest, ADeviceThatDisappearsMidTransferGivesNoDevice) {
  Bed({FaultOf("vanish:write:data")});
  Open();
  EXPECT_EQ(EZub_Dev_Write(transport_, handle_, 0, TransferPattern(4).data()), ZUB_ERROR_NO_DEVICE);
  unsigned char reply[32] = {};
  EXPECT_NE(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
  EXPECT_EQ(transport_->Zub_Close(&handle_), 0);
}

TEST_F(UsbLinkTest, AShortTransferIsALengthError) {
  UsbTestbed& bed = Bed();
  Open();
  bed.ShortenReads();
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), ZUB_ERROR_LENGTH);
}

// Without the udev rule's protection the kernel's mass-storage driver holds
// the interface: the link takes it over for as long as the device is open
// and hands it back at close.
TEST_F(UsbLinkTest, TheStorageDriverIsDetachedWhileOpenAndAttachedAgainAfter) {
  UsbTestbed& bed = Bed();
  bed.BindStorageDriver();
  for (int round = 1; round <= 2; ++round) {
    Open();
    EXPECT_FALSE(bed.driverMoves().storageBound);
    unsigned char reply[32] = {};
    ASSERT_EQ(EZub_Dev_ShankeHand(transport_, handle_, reply), 0);
    EXPECT_EQ(transport_->Zub_Close(&handle_), 0);
    const UsbTestbed::DriverMoves moves = bed.driverMoves();
    EXPECT_EQ(moves.detaches, round);
    EXPECT_EQ(moves.attaches, round);
    EXPECT_TRUE(moves.storageBound);
  }
}

TEST_F(UsbLinkTest, AnAbsentDeviceCannotBeOpened) {
  Bed();
  void* handle = nullptr;
  EXPECT_EQ(transport_->Zub_Open(&handle, "usb:1:9"), ZUB_ERROR_NOT_FOUND);
  EXPECT_EQ(handle, nullptr);
  // The device check's open answers as Zub_Open does, and the device it
  // opened is let go again.
  char steps[64];
  EXPECT_EQ(transport_->Zub_DescribeOpen("usb:1:9", steps, sizeof steps), ZUB_ERROR_NOT_FOUND);
  EXPECT_STREQ(steps, "open: failed, result -3\n");
  EXPECT_EQ(transport_->Zub_DescribeOpen(UsbTestbed::kPath, steps, 6), ZUB_OK);
  EXPECT_STREQ(steps, "open:");
  ASSERT_EQ(transport_->Zub_Open(&handle, UsbTestbed::kPath), ZUB_OK);
  EXPECT_EQ(transport_->Zub_Close(&handle), ZUB_OK);
}

TEST_F(UsbLinkTest, MarkedDevicesAreFoundAndTheirEventsReachTheWatcher) {
  UsbTestbed& bed = Bed();
  std::vector<std::string> paths;
  ASSERT_EQ(EnumDevicePaths(paths), 1);
  EXPECT_EQ(paths[0], UsbTestbed::kPath);

  DeviceNoticeQueue queue;
  DeviceWatch watch;
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  const std::string unmarked = bed.AddDevice(3, false);
  const std::string marked = bed.AddDevice(4, true);
  // Adding a device to the test bed sends its "add" event.
  DeviceNotice notice;
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kArrival);
  EXPECT_FALSE(queue.Take(notice, 200)) << "the unmarked device must not be announced";
  ASSERT_EQ(EnumDevicePaths(paths), 2);
  EXPECT_EQ(paths[1], "usb:1:4");

  bed.Uevent(unmarked, "remove");
  bed.Uevent(marked, "remove");
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kRemoval);
  EXPECT_FALSE(queue.Take(notice, 200));
  UnregisterDeviceWatch(watch);
}

// A device another program holds opens as busy, which the station tells
// the operator; whatever was connected stays.
TEST_F(UsbLinkTest, ADeviceAnotherProgramHoldsIsReportedBusy) {
  UsbTestbed& bed = Bed();
  bed.AddServedDevice(5);
  DeviceSession session;
  session.transport = transport_;
  std::vector<std::pair<std::string, std::int32_t>> unopened;
  session.openFailureLog = [&](const std::string& path, std::int32_t result) {
    unopened.emplace_back(path, result);
  };
  ASSERT_EQ(ConnectDeviceAt(session, "usb:1:5", nullptr), 1);
  bed.HoldForAnotherProgram();
  EXPECT_EQ(ConnectDeviceAt(session, UsbTestbed::kPath, nullptr), 0);
  ASSERT_EQ(unopened.size(), 1u);
  EXPECT_EQ(unopened[0].first, UsbTestbed::kPath);
  EXPECT_EQ(unopened[0].second, ZUB_ERROR_BUSY);
  EXPECT_EQ(session.path, "usb:1:5");
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport_, session.current, reply), 0);
  CloseCurrentDevice(session);
}

TEST_F(UsbLinkTest, ConnectingGreetsTheUsbDevice) {
  Bed();
  DeviceSession session;
  session.transport = transport_;
  ASSERT_EQ(ConnectDevice(session, nullptr), 1);
  EXPECT_EQ(std::memcmp(session.handshake, usb::kBurnGreeting, 16), 0);
  EXPECT_EQ(CloseDevice(transport_, session.current), kClosedByTransport);
}

// Two devices on one station: both are listed, an arrival connects the
// device that arrived, and the other one leaving leaves it connected, also
// when the system does not say which device left.
TEST_F(UsbLinkTest, OfTwoDevicesTheArrivingOneIsUsedAndTheOtherLeavingClosesNothing) {
  UsbTestbed& bed = Bed();
  DeviceSession session;
  session.transport = transport_;
  ASSERT_EQ(ConnectDeviceAt(session, UsbTestbed::kPath, nullptr), 1);

  DeviceNoticeQueue queue;
  DeviceWatch watch;
  ASSERT_EQ(RegisterDeviceWatch(watch, &queue), kWatchRegistered);
  const std::string second = bed.AddServedDevice(5);
  DeviceNotice notice;
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kArrival);
  std::vector<std::string> paths;
  ASSERT_EQ(EnumDevicePaths(paths), 2);
  EXPECT_EQ(paths, (std::vector<std::string>{UsbTestbed::kPath, "usb:1:5"}));
  ASSERT_EQ(ConnectDeviceAt(session, notice.devicePath, nullptr), 1);
  EXPECT_EQ(session.path, "usb:1:5");

  bed.Uevent(bed.devicePath(), "remove");
  ASSERT_TRUE(queue.Take(notice, 2000));
  EXPECT_EQ(DecodeDeviceChange(notice.event, &notice.broadcast), DeviceChange::kRemoval);
  EXPECT_EQ(notice.devicePath, UsbTestbed::kPath);
  EXPECT_TRUE(RemovalSparesCurrent(session, notice.devicePath));
  EXPECT_TRUE(RemovalSparesCurrent(session, ""));  // the current one is still there
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(transport_, session.current, reply), 0);
  EXPECT_FALSE(RemovalSparesCurrent(session, "usb:1:5"));
  UnregisterDeviceWatch(watch);

  CloseCurrentDevice(session);
  ASSERT_EQ(ConnectDeviceAt(session, "usb:1:5", nullptr), 1);
  bed.RemoveDevice(second);
  EXPECT_FALSE(RemovalSparesCurrent(session, ""));  // gone: let go
  CloseCurrentDevice(session);
}

// A unit is named by its serial number, which stays when it re-enumerates
// at another address; without one only its port names it, and then only
// for a short while after its finish.
TEST_F(UsbLinkTest, AUnitIsNamedByItsSerialNumberElseByItsPort) {
  UsbTestbed& bed = Bed();
  bed.AddDevice(6, true, "AB12");
  bed.AddDevice(7, true, "AB12");  // the same unit, back at another address
  const UnitIdentity port = IdentifyUnit(UsbTestbed::kPath);
  const UnitIdentity serial = IdentifyUnit("usb:1:6");
  EXPECT_EQ(port.text, "port 1-2");
  EXPECT_FALSE(port.namesUnit);
  EXPECT_EQ(serial.text, "serial f055:5e1f:AB12");
  // The burn record keeps the unit as the session reads it.
  UsbUnit unit;
  ASSERT_TRUE(FindUsbUnit("usb:1:6", unit));
  EXPECT_FALSE(unit.portPath.empty());
  const record::UnitIdentity recorded = record::DescribeUnit("usb:1:6");
  EXPECT_EQ(recorded.usbSerial, "AB12");
  EXPECT_EQ(recorded.usbPort, unit.portPath);
  EXPECT_EQ(record::DescribeUnit(UsbTestbed::kPath).usbPort, "1-2");
  EXPECT_TRUE(serial.namesUnit);
  EXPECT_EQ(IdentifyUnit("usb:1:7").text, serial.text);
  EXPECT_EQ(IdentifyUnit("usb:1:9").text, "");
  EXPECT_EQ(IdentifyUnit("sim:/run/x/velk0.sock").text, "sim /run/x/velk0.sock");

  using std::chrono::hours;
  using std::chrono::seconds;
  const auto t = std::chrono::steady_clock::now();
  struct Case {
    UnitIdentity finished;
    UnitIdentity arriving;
    std::chrono::steady_clock::duration after;
    bool same;
  };
  const Case cases[] = {
      {port, port, seconds(1), true},
      {port, port, kDefaultComeBackWindow + seconds(1), false},  // the next unit in that port
      {serial, IdentifyUnit("usb:1:7"), hours(1), true},
      {serial, port, seconds(0), false},
      {UnitIdentity{}, UnitIdentity{}, seconds(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finished.text + " / " + c.arriving.text);
    EXPECT_EQ(IsJustFinishedUnit(FinishedUnit{c.finished, t}, c.arriving, t + c.after), c.same);
  }
  // Devices that take longer to come back widen the window; 0 closes it.
  setenv("VELKSN_SAME_UNIT_WINDOW_MS", "20000", 1);
  EXPECT_TRUE(IsJustFinishedUnit(FinishedUnit{port, t}, port, t + seconds(15)));
  setenv("VELKSN_SAME_UNIT_WINDOW_MS", "0", 1);
  EXPECT_FALSE(IsJustFinishedUnit(FinishedUnit{port, t}, port, t + seconds(1)));
  EXPECT_TRUE(IsJustFinishedUnit(FinishedUnit{serial, t}, serial, t + seconds(1)));
  setenv("VELKSN_SAME_UNIT_WINDOW_MS", "soon", 1);
  EXPECT_EQ(ComeBackWindow(), kDefaultComeBackWindow);
  unsetenv("VELKSN_SAME_UNIT_WINDOW_MS");
}

TEST_F(UsbLinkTest, CheckDevicesShowsWhatTheStationSeesAndWhyADeviceIsNotUsed) {
  UsbTestbed& bed = Bed();
  bed.AddServedDevice(5);
  const std::string unmarked = bed.AddDevice(3, false);
  bed.AddStorageInterface(unmarked);
  // The rules as the site makes them, from the one place that holds them.
  TempDir dir;
  const std::string rules = dir.File("70-velksn.rules");
  const std::string make = std::string(VELKSN_UDEV_RULES_MAKER) + " F055:5e1f > " + rules;
  ASSERT_EQ(std::system(make.c_str()), 0);
  EXPECT_EQ(UdevRuleIds(rules), std::vector<std::string>{"f055:5e1f"});
  EXPECT_NE(std::system((std::string(VELKSN_UDEV_RULES_MAKER) + " 12:34 2>/dev/null").c_str()), 0);
  EXPECT_EQ(
      std::system((std::string(VELKSN_UDEV_RULES_MAKER) + " --help | grep -q '^Usage: '").c_str()),
      0);
  // Ids without leading zeros as the kernel writes them, and a rule file
  // made before the rules matched the kernel's ids.
  const std::string zeros = dir.File("zeros.rules");
  ASSERT_EQ(std::system((std::string(VELKSN_UDEV_RULES_MAKER) + " 0483:00aB > " + zeros).c_str()),
            0);
  EXPECT_EQ(UdevRuleIds(zeros), std::vector<std::string>{"0483:00ab"});
  const std::string earlier = dir.File("earlier.rules");
  std::ofstream(earlier)
      << "ACTION!=\"remove\", SUBSYSTEM==\"usb\", \\\n"
         "  ATTR{idVendor}==\"1234\", ATTR{idProduct}==\"ABCD\", TAG+=\"uaccess\"\n";
  EXPECT_EQ(UdevRuleIds(earlier), std::vector<std::string>{"1234:abcd"});
  EXPECT_EQ(ParseUsbIds("f055:5E1F, 1234:abcd bad 12345:1"),
            (std::vector<std::string>{"f055:5e1f", "1234:abcd"}));

  struct Case {
    const char* name;
    const char* rules;  // VELKSN_UDEV_RULES
    const char* ids;    // VELKSN_USB_IDS, or null
    bool unmarkedListed;
    const char* reason;  // why the unmarked one is not used
  };
  const Case cases[] = {
      {"rule installed", rules.c_str(), nullptr, true,
       "no class mark although the rule names f055:5e1f"},
      {"no rule", "/nonexistent/70-velksn.rules", nullptr, false, ""},
      {"ids set, no rule", "/nonexistent/70-velksn.rules", "f055:5e1f", true,
       "no class mark: the udev rule does not name f055:5e1f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("VELKSN_UDEV_RULES", c.rules, 1);
    if (c.ids != nullptr) setenv("VELKSN_USB_IDS", c.ids, 1);
    std::string report;
    EXPECT_EQ(WriteDeviceCheck(report), 2) << report;
    unsetenv("VELKSN_USB_IDS");
    // Both marked devices, with what the system shows of them.
    EXPECT_THAT(report, HasSubstr("usb:1:2  bus 1 address 2  port 1-2  id f055:5e1f  "
                                  "serial (none)\n"
                                  "  class mark: yes\n"
                                  "  device node: /dev/bus/usb/001/002  "));
    EXPECT_THAT(report, HasSubstr("usb:1:5  bus 1 address 5  port 1-5  id f055:5e1f"));
    EXPECT_THAT(report, HasSubstr("this user can open it: yes"));
    if (c.unmarkedListed) {
      EXPECT_THAT(report, HasSubstr("usb:1:3  bus 1 address 3  port 1-3  id f055:5e1f  "
                                    "serial (none)\n"
                                    "  class mark: no\n"));
      EXPECT_THAT(report, HasSubstr("  kernel driver: usb-storage (the station detaches it"));
      EXPECT_THAT(report, HasSubstr("  used by the station: no\n    - " + std::string(c.reason)));
      EXPECT_THAT(report, HasSubstr("2 of 3 device(s) would be used by the station."));
    } else {
      EXPECT_THAT(report, Not(HasSubstr("usb:1:3")));
      EXPECT_THAT(report, HasSubstr("not installed"));
      EXPECT_THAT(report, HasSubstr("2 of 2 device(s) would be used by the station."));
    }
  }
  unsetenv("VELKSN_UDEV_RULES");
}

}  // namespace
}  // namespace velk
