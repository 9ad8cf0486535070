// The device model driven by the station's own commands, in process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "model_transport.h"
#include "sim/device_model.h"
#include "sim/private_area.h"
#include "sim/scenario_units.h"
#include "tests/support/temp_dir.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using sim::Command;
using sim::DeviceModel;
using sim::Fault;
using sim::FaultKind;
using sim::MemoryArea;
using sim::Phase;

// The byte at i is (i * 31 + seed) >> 3, cut to eight bits. Neighbouring seeds differ in only
// about one byte in eight, so compare whole buffers: seeds 1 and 2 agree at i = 0 and 1, and first
// part at i = 2, where 63 >> 3 is 7 and 64 >> 3 is 8.
std::vector<unsigned char> Pattern(std::uint32_t seed) {
  std::vector<unsigned char> b(usb::kTransferSize);
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<unsigned char>((i * 31 + seed) >> 3);
  return b;
}

TEST(DeviceModelTest, AWholeBurnIsStoredReadBackAndFinished) {
  MemoryArea area(4 * usb::kTransferSize);
  DeviceModel model(area);
  // The model's address serves as the device handle, so the station's EZub calls reach the model
  // through this transport with no socket or process between them.
  const DeviceTransport* t = test::ModelTransport();
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(t, &model, reply), 0);
  EXPECT_EQ(usb::Load32(reply + usb::kReplyPrivateSize), 4 * usb::kTransferSize);
  // Addresses advance by 128 for each transfer, so the four chunks sit at 0, 128, 256 and 384 and
  // fill the area exactly. Address 512, tried below, is the first one outside.
  for (std::uint32_t k = 0; k < 4; ++k) {
    ASSERT_EQ(EZub_Dev_Write(t, &model, 128 * k, Pattern(k).data()), 0);
  }
  // Reading starts only after all four writes, so a chunk that landed on another's place would
  // show up here.
  for (std::uint32_t k = 0; k < 4; ++k) {
    std::vector<unsigned char> back(usb::kTransferSize);
    ASSERT_EQ(EZub_Dev_Read(t, &model, 128 * k, back.data()), 0);
    EXPECT_EQ(back, Pattern(k)) << "chunk " << k;
  }
  // Beyond the area the device answers with a bad status.
  EXPECT_EQ(EZub_Dev_Write(t, &model, 128 * 4, Pattern(9).data()), kWriteBadStatus);
  std::vector<unsigned char> back(usb::kTransferSize);
  // The largest 32-bit address must be refused too, not wrap round into the area.
  EXPECT_EQ(EZub_Dev_Read(t, &model, 0xFFFFFFFF, back.data()), kReadBadStatus);

  ASSERT_EQ(EZub_Dev_SetFlag(t, &model), 0);
  // Address 0 was readable a moment ago; setting the flag is what makes the same read fail. The
  // flag alone does not finish the device, which takes the finish command below.
  EXPECT_EQ(EZub_Dev_Read(t, &model, 0, back.data()), kReadBadStatus);
  EXPECT_FALSE(model.finished());
  unsigned char finish[68] = {};
  ASSERT_EQ(EZub_Dev_Finish(t, &model, finish), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(finish), "usb_burn_finish");
  EXPECT_TRUE(model.finished());
}

TEST(DeviceModelTest, AStalledCommandDoesNotDerailTheNextOne) {
  MemoryArea area(usb::kTransferSize);
  Fault fault;
  // The trailing 1 picks the first matching write, so the second write below goes through.
  ASSERT_TRUE(sim::ParseFault("stall:write:data:1", fault));
  DeviceModel model(area, {fault});
  const DeviceTransport* t = test::ModelTransport();
  EXPECT_EQ(EZub_Dev_Write(t, &model, 0, Pattern(1).data()), ZUB_ERROR_STALL);
  EXPECT_EQ(EZub_Dev_Write(t, &model, 0, Pattern(2).data()), 0);
  // The area has room for one transfer, so this compares all of it: nothing of the stalled
  // Pattern(1) may remain.
  EXPECT_EQ(std::vector<unsigned char>(area.bytes().begin(), area.bytes().end()), Pattern(2));
  // A host that skipped the status block starts over with its next command.
  std::uint8_t block[usb::kCommandBlockSize];
  // The block goes straight to model.Out, which leaves the finish exchange half done before the
  // handshake begins.
  usb::EncodeCommandBlock(block, usb::SubCommand::kFinish, 0);
  EXPECT_EQ(model.Out(block, sizeof block), sim::Outcome::kOk);
  unsigned char reply[32] = {};
  EXPECT_EQ(EZub_Dev_ShankeHand(t, &model, reply), 0);
}

TEST(DeviceModelTest, FaultSpellings) {
  struct Case {
    const char* text;
    bool ok;
    FaultKind kind;
    Command command;
    Phase phase;
    unsigned occurrence;
  };
  // Parts left out get defaults that depend on the kind: a bare "corrupt" means write and data, a
  // bare "silent" means any command, and a missing count is 0. An unknown kind or phase, a count
  // that is no number and an empty command are refused.
  const Case cases[] = {
      {"stall:write:data", true, FaultKind::kStall, Command::kWrite, Phase::kData, 0},
      {"status:read", true, FaultKind::kStatusNonZero, Command::kRead, Phase::kStatus, 0},
      {"update-mode", true, FaultKind::kUpdateMode, Command::kHandshake, Phase::kData, 0},
      {"vanish:write:data:3", true, FaultKind::kVanish, Command::kWrite, Phase::kData, 3},
      {"silent", true, FaultKind::kSilent, Command::kAny, Phase::kCommand, 0},
      {"corrupt", true, FaultKind::kCorrupt, Command::kWrite, Phase::kData, 0},
      {"corrupt:write:data:2", true, FaultKind::kCorrupt, Command::kWrite, Phase::kData, 2},
      {"corrupt:read", true, FaultKind::kCorrupt, Command::kRead, Phase::kData, 0},
      {"stall:write:middle", false, {}, {}, {}, 0},
      {"stall:write:data:x", false, {}, {}, {}, 0},
      {"explode", false, {}, {}, {}, 0},
      {"stall:", false, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Fault f;
    ASSERT_EQ(sim::ParseFault(c.text, f), c.ok) << c.text;
    // For a refused spelling only the return value is checked, not what is left in f.
    if (!c.ok) continue;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.command, c.command) << c.text;
    EXPECT_EQ(f.phase, c.phase) << c.text;
    EXPECT_EQ(f.occurrence, c.occurrence) << c.text;
  }
}

// Only the entries of scenario units count: NAME, NAME.sock, NAME.area...
TEST(DeviceModelTest, AScenarioNumbersItsUnitsOnFromWhatTheFolderHolds) {
  struct Case {
    std::vector<std::string> entries;
    unsigned long long first;
  };
  // The result is one above the highest number found, and gaps are not filled: 9, 10 and 2 give
  // 11. The digits must run to a dot or the end of the name, so "scene-12x.area" does not count.
  const Case cases[] = {
      {{}, 1},
      {{"velk0.sock", "velk0.area", "unit.serial"}, 1},
      {{"scene-0001.area", "scene-0001.serial"}, 2},
      {{"scene-0009.area.flag", "scene-0010.sock", "scene-0002.area"}, 11},
      {{"scene-12345.area"}, 12346},
      {{"scene-x.area", "scene-.area", "scene-12x.area", "other-0005.area"}, 1},
      {{"scene-0004"}, 5},
      {{"scene-9999999999999.area"}, 1},  // beyond any unit's number
  };
  for (const Case& c : cases) {
    // The message guards against an empty list, where entries[0] would not exist.
    EXPECT_EQ(sim::FirstFreeScenarioNumber(c.entries), c.first)
        << (c.entries.empty() ? "" : c.entries[0]);
  }
  // Numbers are padded to four digits, and longer ones are kept whole.
  EXPECT_EQ(sim::ScenarioUnitName(1), "scene-0001");
  EXPECT_EQ(sim::ScenarioUnitName(12345), "scene-12345");
}

// A fault that takes effect marks the unit failed, through a new
// connection too; one planned for a command that never comes does not.
TEST(DeviceModelTest, AUnitHasFailedOnceOneOfItsFaultsTookEffect) {
  struct Case {
    const char* fault;
    bool shows;
  };
  // The run below makes one write and no read, so a fault on the third write or on a read never
  // shows.
  const Case cases[] = {
      {"stall:write:data", true}, {"status:write", true},        {"signature:finish", true},
      {"greeting", true},         {"update-mode", true},         {"finish-reply", true},
      {"setflag-reply", true},    {"corrupt:write:data", true},  {"vanish:write:data", true},
      {"silent:finish", true},    {"stall:write:data:3", false}, {"status:read", false},
  };
  const DeviceTransport* t = test::ModelTransport();
  for (const Case& c : cases) {
    MemoryArea area(2 * usb::kTransferSize);
    Fault fault;
    ASSERT_TRUE(sim::ParseFault(c.fault, fault)) << c.fault;
    DeviceModel model(area, {fault});
    EXPECT_FALSE(model.faultShown()) << c.fault;
    unsigned char reply[68] = {};
    // Results are ignored on purpose: a faulted command may fail, and the later ones must still be
    // sent so that faults on the flag or finish get their turn.
    EZub_Dev_ShankeHand(t, &model, reply);
    EZub_Dev_Write(t, &model, 0, Pattern(1).data());
    EZub_Dev_SetFlag(t, &model);
    EZub_Dev_Finish(t, &model, reply);
    // The reset comes before the check because the failed mark has to outlive it.
    model.Reset();
    EXPECT_EQ(model.faultShown(), c.shows) << c.fault;
  }
}

TEST(DeviceModelTest, AFileAreaKeepsDataAndFlagAcrossPlugs) {
  TempDir dir;
  const std::string path = dir.File("dev.area");
  const DeviceTransport* t = test::ModelTransport();
  {
    // Each block stands for one plug. Its area and model go out of scope before the path is opened
    // again, so what the next block finds has to come from the file.
    auto area = sim::OpenFileArea(path, 2 * usb::kTransferSize);
    ASSERT_NE(area, nullptr);
    DeviceModel model(*area);
    ASSERT_EQ(EZub_Dev_Write(t, &model, 128, Pattern(5).data()), 0);
  }
  {
    auto area = sim::OpenFileArea(path, 2 * usb::kTransferSize);
    DeviceModel model(*area);
    std::vector<unsigned char> back(usb::kTransferSize);
    ASSERT_EQ(EZub_Dev_Read(t, &model, 128, back.data()), 0);
    EXPECT_EQ(back, Pattern(5));
    ASSERT_EQ(EZub_Dev_SetFlag(t, &model), 0);
  }
  // The third opening asks the area itself, with no model, whether the flag set in the second was
  // kept.
  auto area = sim::OpenFileArea(path, 2 * usb::kTransferSize);
  EXPECT_TRUE(area->noReadFlag());
}

}  // namespace
}  // namespace velk
