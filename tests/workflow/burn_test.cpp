// The burn from the burn command to the summary, on the real components and
// the device model: the image on the device judged by fsck.fat and mtools,
// the sources moved on and saved, and every failure point.
#include "workflow/burn.h"

#include <gtest/gtest.h>

#include "config/station_texts.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/zad_fsop.h"
#include "tests/image/test_util.h"
#include "tests/workflow/workflow_fixture.h"
#include "ui/dialog_template.h"
#include "workflow/burn_image.h"
#include "workflow/failure_cause.h"
#include "workflow/prepare_values.h"
#include "workflow/read_back.h"

namespace velk::test {
namespace {

using usb::SubCommand;

constexpr const char* kFailed = "red|append|烧写失败.";

// The line below "烧写失败." for cause, as LogCalls shows it.
std::string CauseLine(FailureCause cause) { return "red|append|" + FailureCauseText(cause, 0); }

class BurnTest : public WorkflowTest {
 protected:
  // Three items in list file mode; the lists hold the given IDs.
  void ThreeItems(const std::string& option,
                  const std::vector<std::string>& lists = {
                      "SN001\nSN002\n", "0a1b2c3d4e5f\n0a1b2c3d4e60\n", "蓝牙-01\n蓝牙-02\n"}) {
    std::string ini = "[option]\r\nmode=0\r\n" + option + "path=\\id\\\r\n[filelist]\r\n";
    const char* items[] = {"SN,sn.txt,char", "MAC,mac.txt,mac", "BT,bt.txt,char"};
    for (std::size_t i = 0; i < 3; ++i) {
      ini += std::string("k=") + items[i] + "," +
             WriteFile("lists/" + std::to_string(i), lists[i]) + ",0\r\n";
    }
    LoadConfig(ini);
  }

  // The image the device holds, cut to the length stored with it.
  std::string DeviceImage(const std::vector<std::uint8_t>& area) {
    const std::uint32_t length = usb::Load32(area.data() + usb::kImageLengthOffset);
    const std::string path = PathOf("device.img");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(length));
    return path;
  }

  // Judges the device's image with the peers: fsck.fat finds nothing to
  // mend, and mtools finds exactly what was staged (kept in "private").
  void ExpectPeersAgree(const std::string& image) {
    EXPECT_EQ(imagetest::FsckProblems(image), "");
    EXPECT_EQ(imagetest::StrictMdir(image, true), 0);
    EXPECT_EQ(imagetest::McopyDiff(image, PathOf("private"), PathOf("mcopy-out")), "");
  }

  std::vector<SubCommand> Commands() {
    std::vector<SubCommand> out;
    for (const Exchange& e : recorder().exchanges) out.push_back(e.command);
    return out;
  }

  std::vector<SubCommand> Writes(std::size_t n) {
    return std::vector<SubCommand>(n, SubCommand::kWrite);
  }
};

TEST_F(BurnTest, ListFileModeBurnFromTheCommandToTheSummary) {
  ThreeItems("BurnFlag=1\r\n");
  AttachModel();
  station.window.EnableControl(ui::kIdBurn, true);
  OnBurn(station);

  // Sixteen transfers of the 1 MiB image, each read back at the same
  // sector to verify it, the flag, the finish.
  std::vector<SubCommand> expected = Writes(16);
  expected.insert(expected.end(), 16, SubCommand::kRead);
  expected.push_back(SubCommand::kSetFlag);
  expected.push_back(SubCommand::kFinish);
  EXPECT_EQ(Commands(), expected);
  std::vector<std::uint32_t> sectors;
  for (std::uint32_t k = 0; k < 16; ++k) sectors.push_back(128 * k);
  EXPECT_EQ(recorder().Sectors(SubCommand::kWrite), sectors);
  EXPECT_EQ(recorder().Sectors(SubCommand::kRead), sectors);
  // The device holds the image file, its length in bytes 1024 to 1027.
  const std::string built = ReadFile("tmp.data");
  ASSERT_EQ(built.size(), 1048576u);
  const auto& area = model().area.bytes();
  EXPECT_EQ(usb::Load32(area.data() + 1024), 1048576u);
  std::string held(area.begin(), area.end());
  held.replace(1024, 4, built, 1024, 4);
  EXPECT_TRUE(held == built);
  EXPECT_TRUE(model().area.noReadFlag());
  ExpectPeersAgree(DeviceImage(area));
  EXPECT_EQ(ReadFile("mcopy-out/id/mac.txt"), "0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(ReadFile("mcopy-out/id/bt.txt"), "蓝牙-01");

  // Closed, the sources moved on and saved at once, the summary shown.
  EXPECT_EQ(station.device.current, nullptr);
  EXPECT_TRUE(recorder().closed);
  for (const IdItem& item : station.config.items) {
    EXPECT_EQ(item.idList.used(0), 1) << item.name;
    EXPECT_EQ(item.nextListIndex, 1) << item.name;
  }
  EXPECT_EQ(station.saves, 1);
  const std::string ini = ReadFile("velkids.ini");
  EXPECT_NE(ini.find("sn.txt,char," + PathOf("lists/0") + ",1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("mac.txt,mac," + PathOf("lists/1") + ",1\r\n"), std::string::npos) << ini;
  EXPECT_EQ(LogCalls(),
            std::vector<std::string>{
                "green|clear|烧写完成:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n"});
  EXPECT_FALSE(station.window.IsControlEnabled(ui::kIdBurn));
  EXPECT_FALSE(Exists("privatedata"));
  EXPECT_EQ(ReadFile("private/id/sn.txt"), "SN001");

  // The next device gets the next IDs.
  AttachModel();
  OnBurn(station);
  EXPECT_EQ(station.log,
            "烧写完成:\r\nSN:SN002\r\nMAC:0a:1b:2c:3d:4e:60\r\nBT:蓝牙-02\r\n"
            "\r\n数据项 SN 已经用完，请分配好后再继续烧写"
            "\r\n数据项 MAC 已经用完，请分配好后再继续烧写"
            "\r\n数据项 BT 已经用完，请分配好后再继续烧写");
  EXPECT_NE(ReadFile("velkids.ini").find(PathOf("lists/2") + ",2\r\n"), std::string::npos);
}

TEST_F(BurnTest, UsedUpWarningsFollowTheGreenSummaryInRed) {
  ThreeItems("", {"SN001\n", "0a1b2c3d4e5f\n0a1b2c3d4e60\n", "B1\n"});
  AttachModel();
  OnBurn(station);
  EXPECT_EQ(LogCalls(),
            (std::vector<std::string>{
                "green|clear|烧写完成:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:B1\r\n",
                "red|append|数据项 SN 已经用完，请分配好后再继续烧写",
                "red|append|数据项 BT 已经用完，请分配好后再继续烧写"}));
  EXPECT_EQ(Commands().back(), SubCommand::kFinish);  // no flag with BurnFlag 0
  EXPECT_EQ(recorder().Of(SubCommand::kSetFlag).size(), 0u);
}

TEST_F(BurnTest, AProgressThatCannotBeSavedIsSaidInRed) {
  ThreeItems("");
  AttachModel();
  station.saveResult = 1;
  OnBurn(station);
  EXPECT_EQ(LogCalls(),
            (std::vector<std::string>{
                "green|clear|烧写完成:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n",
                "red|append|" + WrapForLog(LangText(kTextProgressNotSaved))}));
  EXPECT_EQ(station.config.items[0].nextListIndex, 1);  // burned: moved on in memory
}

TEST_F(BurnTest, ScanModeClearsTheFieldsAndFocusesTheFirst) {
  LoadConfig(
      "[option]\r\nmode=1\r\npath=\\\r\n[scan]\r\na=MAC,mac.txt,mac,\r\nb=SN,sn.txt,char,\r\n");
  AttachModel();
  station.window.SetControlText(ui::kIdValueFirst, "0a1b2c3d4e5f");
  station.window.SetControlText(ui::kIdValueFirst + 1, "sn001");
  station.window.SetFocus(ui::kIdValueFirst + 1);
  OnBurn(station);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{
                            "green|clear|烧写完成:\r\nMAC:0a:1b:2c:3d:4e:5f\r\nSN:sn001\r\n"});
  EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst), "");
  EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst + 1), "");
  EXPECT_EQ(station.window.FocusedControl(), ui::kIdValueFirst);
  ExpectPeersAgree(DeviceImage(model().area.bytes()));
  EXPECT_EQ(ReadFile("mcopy-out/mac.txt"), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(ReadFile("mcopy-out/sn.txt"), "SN001");
}

// A scanned value refused before anything is sent leaves the unit ready:
// the fields emptied, the first focused, the burn button enabled again, so
// the next complete scan burns it. Without a device the button stays off.
TEST_F(BurnTest, AScanRefusedBeforeAnyWriteLeavesTheUnitReadyForTheNextScan) {
  LoadConfig(
      "[option]\r\nmode=1\r\npath=\\\r\n[scan]\r\na=SN,sn.txt,char,SN??????\r\n"
      "b=MAC,mac.txt,mac,\r\n");
  struct Case {
    const char* sn;
    const char* mac;
  } cases[] = {{"XX000001", "0a1b2c3d4e5f"}, {"SN000001", "0a1b2c3d4e5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sn) + " " + c.mac);
    AttachModel();
    station.window.EnableControl(ui::kIdBurn, true);
    station.window.SetControlText(ui::kIdValueFirst, c.sn);
    station.window.SetControlText(ui::kIdValueFirst + 1, c.mac);
    station.window.SetFocus(ui::kIdValueFirst + 1);
    OnBurn(station);
    EXPECT_TRUE(recorder().exchanges.empty());
    EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst), "");
    EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst + 1), "");
    EXPECT_EQ(station.window.FocusedControl(), ui::kIdValueFirst);
    EXPECT_TRUE(station.window.IsControlEnabled(ui::kIdBurn));
  }
  station.window.SetControlText(ui::kIdValueFirst, "SN000001");
  station.window.SetControlText(ui::kIdValueFirst + 1, "0a1b2c3d4e5f");
  OnBurn(station);
  EXPECT_EQ(station.log, "烧写完成:\r\nSN:SN000001\r\nMAC:0a:1b:2c:3d:4e:5f\r\n");

  station.device.current = nullptr;  // the unit left meanwhile
  station.window.SetControlText(ui::kIdValueFirst, "XX000002");
  OnBurn(station);
  EXPECT_FALSE(station.window.IsControlEnabled(ui::kIdBurn));
}

TEST_F(BurnTest, AutoIncreaseModeAdvancesTheTickedCountersAndSavesThem) {
  LoadConfig(
      "[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\n"
      "a=N1,n1.txt,char,1,10,,0099\r\nb=N2,n2.txt,char,1,16,,00FF\r\n");
  AttachModel();
  station.window.SetControlText(ui::kIdValueFirst, "0099");
  station.window.SetControlText(ui::kIdValueFirst + 1, "00FF");
  station.window.SetCheck(ui::kIdIncreaseFirst, ui::kChecked);
  OnBurn(station);
  EXPECT_EQ(LogCalls(),
            std::vector<std::string>{"green|clear|烧写完成:\r\nN1:0099\r\nN2:00FF\r\n"});
  EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst), "0100");
  EXPECT_STREQ(station.config.items[0].value, "0100");
  EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst + 1), "00FF");  // not ticked
  EXPECT_NE(ReadFile("velkids.ini").find("a=N1,n1.txt,char,1,10,,0100\r\n"), std::string::npos);
}

// A failed burn leaves the device connected. Before its first write it
// consumes nothing; from then on (the device may hold the values) every
// source moves past them, also without a burn record.
class BurnFailureTest : public BurnTest {
 protected:
  void SetUp() override {
    BurnTest::SetUp();
    ThreeItems("BurnFlag=1\r\n");
    iniBefore = ReadFile("velkids.ini");
  }
  void ExpectNothingConsumed() {
    for (const IdItem& item : station.config.items) {
      EXPECT_EQ(item.idList.used(0), 0) << item.name;
      EXPECT_EQ(item.nextListIndex, 0) << item.name;
    }
    EXPECT_EQ(ReadFile("velkids.ini"), iniBefore);
  }
  // The first values are used up and saved; the log ends with the text
  // naming them, and that no record keeps them.
  void ExpectFirstValuesPassed(const std::vector<std::string>& log) {
    for (const IdItem& item : station.config.items) {
      EXPECT_EQ(item.idList.used(0), 1) << item.name;
      EXPECT_EQ(item.nextListIndex, 1) << item.name;
    }
    EXPECT_NE(ReadFile("velkids.ini").find(PathOf("lists/0") + ",1\r\n"), std::string::npos);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("red|append|烧写在写入数据后失败", 0), 0u) << log.back();
    EXPECT_NE(log.back().find("\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n"),
              std::string::npos)
        << log.back();
    EXPECT_NE(log.back().find("Journal=0"), std::string::npos) << log.back();
  }
  // Prepares and burns; returns the burn's result.
  int Burn() {
    station.calls.clear();
    EXPECT_EQ(PrepareValues(station), kPrepareOk);
    return BurnDevice(station);
  }
  std::string iniBefore;
};

// Every failure ends with "烧写失败." and the line on what the unit did.
TEST_F(BurnFailureTest, DeviceFaultsAtEveryStep) {
  const std::string flagFailed = "red|clear|设置标志位失败\n";
  const std::string refused = CauseLine(FailureCause::kRefused);
  const std::string wrong = CauseLine(FailureCause::kWrongAnswer);
  const std::string gone = CauseLine(FailureCause::kUnplugged);
  const std::string silent = CauseLine(FailureCause::kSilent);
  struct Case {
    const char* fault;
    int code;
    std::vector<std::string> log;
    std::size_t writes;  // write commands sent
  } cases[] = {
      {"stall:write:data", kBurnWriteFailed, {kFailed, refused}, 1},
      {"status:write:status:5", kBurnWriteFailed, {kFailed, refused}, 5},
      {"signature:write:status:16", kBurnWriteFailed, {kFailed, wrong}, 16},
      {"vanish:write:data:2", kBurnWriteFailed, {kFailed, gone}, 2},  // pulled out mid-burn
      {"silent:write:data:3", kBurnWriteFailed, {kFailed, silent}, 3},
      {"status:setflag", kBurnSetFlagFailed, {flagFailed, kFailed, refused}, 16},
      {"setflag-reply", kBurnSetFlagFailed, {flagFailed, kFailed, wrong}, 16},
      {"stall:setflag:command", kBurnSetFlagFailed, {flagFailed, kFailed, refused}, 16},
      {"status:finish", kBurnFinishFailed, {kFailed, refused}, 16},
      {"finish-reply", kBurnFinishFailed, {kFailed, wrong}, 16},
      {"signature:finish:status", kBurnFinishFailed, {kFailed, wrong}, 16},
      {"vanish:finish:data", kBurnFinishFailed, {kFailed, gone}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ThreeItems("BurnFlag=1\r\n");
    const int savesBefore = station.saves;
    AttachModel(1024 * 1024, {FaultOf(c.fault)});
    EXPECT_EQ(Burn(), c.code);
    std::vector<std::string> log = LogCalls();
    ExpectFirstValuesPassed(log);
    if (!log.empty()) log.pop_back();
    // How long a silent unit was waited for is measured: the model's
    // timeout is at once, a slow machine may show a tenth more.
    if (c.log.back() == silent && !log.empty() &&
        log.back().rfind("red|append|原因：设备 0.", 0) == 0) {
      log.back() = silent;
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(recorder().Of(SubCommand::kWrite).size(), c.writes);
    EXPECT_NE(station.device.current, nullptr);
    EXPECT_FALSE(recorder().closed);
    EXPECT_EQ(station.saves, savesBefore + 1);
  }
  // The next device gets the next IDs, never those the failed one may hold.
  AttachModel();
  EXPECT_EQ(Burn(), kBurnOk);
  EXPECT_EQ(
      station.log.rfind("烧写完成:\r\nSN:SN002\r\nMAC:0a:1b:2c:3d:4e:60\r\nBT:蓝牙-02\r\n", 0), 0u)
      << station.log;
}

TEST_F(BurnFailureTest, AFailedBurnLeavesTheButtonDisabledAndTheDeviceConnected) {
  AttachModel(1024 * 1024, {FaultOf("finish-reply")});
  station.window.EnableControl(ui::kIdBurn, true);
  OnBurn(station);
  EXPECT_FALSE(station.window.IsControlEnabled(ui::kIdBurn));
  EXPECT_NE(station.device.current, nullptr);
  const std::vector<std::string> log = LogCalls();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], kFailed);
  EXPECT_EQ(log[1], CauseLine(FailureCause::kWrongAnswer));
  ExpectFirstValuesPassed(log);
}

TEST_F(BurnFailureTest, AnImageThatWasNotBuiltIsNeverSent) {
  AttachModel();
  const std::string builder = PathOf("imgweld");
  std::filesystem::rename(builder, builder + ".away");
  const int r = Burn();
  std::filesystem::rename(builder + ".away", builder);
  EXPECT_EQ(r, kBuildImageFailed);
  EXPECT_EQ(LogCalls(), (std::vector<std::string>{"red|append|生成镜像失败, 返回:187", kFailed}));
  EXPECT_TRUE(recorder().exchanges.empty());
  EXPECT_NE(station.device.current, nullptr);
  ExpectNothingConsumed();

  // No file-system library, or a size no volume can have: the same.
  station.fs = nullptr;
  EXPECT_EQ(Burn(), kBurnNoFileSystem);
  EXPECT_EQ(LogCalls(), (std::vector<std::string>{"red|append|生成镜像失败, 返回:1090", kFailed}));
  station.fs = FileSystemLibrary();
  usb::Store32(station.device.handshake + usb::kReplyPrivateSize, 0);
  EXPECT_EQ(Burn(), kBurnFormatFailed);
  EXPECT_EQ(LogCalls(), (std::vector<std::string>{"red|append|生成镜像失败, 返回:1105", kFailed}));
  EXPECT_TRUE(recorder().exchanges.empty());
  ExpectNothingConsumed();
}

TEST_F(BurnFailureTest, WithoutATransportNothingIsSentAndTheBurnFails) {
  AttachModel();
  const DeviceTransport* transport = station.device.transport;
  station.device.transport = nullptr;
  EXPECT_EQ(Burn(), kBurnSetFlagFailed);
  EXPECT_EQ(LogCalls(), (std::vector<std::string>{"red|clear|设置标志位失败\n", kFailed}));
  station.config.settings.noRead = 0;
  EXPECT_EQ(Burn(), kBurnFinishFailed);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{kFailed});
  station.device.transport = transport;
  EXPECT_TRUE(recorder().exchanges.empty());
  ExpectNothingConsumed();
}

TEST_F(BurnFailureTest, AnUnknownSourceModeTouchesNoDevice) {
  AttachModel();
  station.config.settings.sourceMode = 5;
  station.calls.clear();
  EXPECT_EQ(BurnDevice(station), kBurnBadSourceMode);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{kFailed});
  EXPECT_TRUE(recorder().exchanges.empty());
}

TEST_F(BurnFailureTest, ARefusedPreparationSavesTheSettingsAndSendsNothing) {
  LoadConfig("[option]\r\nmode=0\r\npath=..\\\r\n[filelist]\r\nk=SN,sn.txt,char," +
             WriteFile("lists/x", "SN001\n") + ",0\r\n");
  AttachModel();
  station.window.EnableControl(ui::kIdBurn, true);
  OnBurn(station);
  EXPECT_EQ(station.saves, 1);
  EXPECT_FALSE(station.window.IsControlEnabled(ui::kIdBurn));
  EXPECT_TRUE(recorder().exchanges.empty());
  ASSERT_EQ(station.calls.size(), 1u);
  EXPECT_EQ(station.calls[0].colour, kLogRed);
}

// With no item configured a burn would send an empty image and report
// success: it is refused before anything reaches the device.
TEST_F(BurnFailureTest, AConfigurationWithoutItemsBurnsNothing) {
  for (const char* section : {"filelist", "scan", "auto"}) {
    SCOPED_TRACE(section);
    const int mode = section[0] == 'f' ? 0 : section[0] == 's' ? 1 : 2;
    LoadConfig("[option]\r\nmode=" + std::to_string(mode) + "\r\npath=\\\r\n[" + section + "]\r\n");
    AttachModel();
    station.calls.clear();
    station.window.EnableControl(ui::kIdBurn, true);
    OnBurn(station);
    EXPECT_EQ(LogCalls(),
              std::vector<std::string>{"red|clear|velkids.ini 中没有配置数据项, 未烧写"});
    EXPECT_TRUE(recorder().exchanges.empty());
    EXPECT_NE(station.device.current, nullptr);
    EXPECT_FALSE(recorder().closed);
    EXPECT_FALSE(station.window.IsControlEnabled(ui::kIdBurn));
  }
}

// The whole road against velk-devsim through eZub: burn, the device leaves,
// comes back, and the read-back shows every value.
TEST_F(BurnTest, BurnAndReadBackAgainstTheSimulator) {
  DevSim sim({"--size", "1048576", "velk0"});
  ASSERT_TRUE(sim.started());
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  ThreeItems("");
  AttachDevSim(sim.PathOf("velk0"));
  OnBurn(station);
  EXPECT_EQ(LogCalls(),
            std::vector<std::string>{
                "green|clear|烧写完成:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n"});
  ASSERT_TRUE(sim.WaitFor("unplugged velk0"));  // a finished device leaves its burn mode

  // The area the simulator keeps, judged by the peers.
  std::ifstream in(sim.folder() + "/velk0.area", std::ios::binary);
  const std::string areaText((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(areaText.size(), 1048576u);
  ExpectPeersAgree(DeviceImage(std::vector<std::uint8_t>(areaText.begin(), areaText.end())));

  sim.Command("plug velk0");
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  AttachDevSim(sim.PathOf("velk0"));
  station.calls.clear();
  EXPECT_EQ(ReadDevice(station), 0);
  EXPECT_EQ(LogCalls(),
            std::vector<std::string>{
                "green|clear|读取成功:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n"});
  EXPECT_EQ(recorder().Of(SubCommand::kRead).size(), 16u);
  EXPECT_EQ(ReadFile("readitem.txt"), "蓝牙-01");
}

}  // namespace
}  // namespace velk::test
