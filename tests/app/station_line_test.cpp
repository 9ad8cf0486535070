// The station on the line, end to end: the real VelkSN --headless burning
// and reading devices that velk-devsim serves, the devices' images judged
// with fsck.fat and mtools, the progress judged in velkids.ini.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr int kStreamLength = 10;
// A stream of devices takes a few milliseconds a device on a quiet
// machine; the bound only keeps a broken station from holding the run.
constexpr int kStreamTimeoutMs = 60000;

std::string Device(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "scene-%04d", k);
  return name;
}

std::string Hex2(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

// What the k-th device (from 1) is given, as the summary shows it and as
// files in the image.
struct Expected {
  Summary summary;
  std::map<std::string, std::string> files;
};

// List file mode with ID lists of exactly kStreamLength entries: serial
// numbers in UTF-8 with LF, MAC addresses in UTF-16LE with a byte-order
// mark and CR LF, as sites send them.
void WriteListSetup(StationProcess& station, int entries) {
  std::string serials;
  std::string macs = "\xFF\xFE";
  for (int k = 1; k <= entries; ++k) {
    serials += Serial(k) + "\n";
    for (const char c : "001122AABB" + Hex2(k) + "\r\n") {
      macs += c;
      macs += '\0';
    }
  }
  station.Write("serials.ids", serials);
  station.Write("macs.ids", macs);
  station.Write("velkids.ini",
                "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n"
                "[filelist]\nsn=SN,sn.txt,char,serials.ids,0\nmac=MAC,mac.txt,mac,macs.ids,0\n");
}

// Adds line to the option section of velkids.ini.
void AddOption(StationProcess& station, const std::string& line) {
  std::string ini = station.Read("velkids.ini");
  ini.insert(ini.find("[option]\n") + 9, line + "\n");
  station.Write("velkids.ini", ini);
}

Expected ListValues(int k) {
  const std::string sn = Serial(k);
  const std::string mac = "00:11:22:AA:BB:" + Hex2(k);
  return {{{"SN", sn}, {"MAC", mac}}, {{"id/sn.txt", sn}, {"id/mac.txt", mac}}};
}

// examples/auto-increase: SN counts up in decimal, MAC in hexadecimal,
// Batch stays.
Expected AutoIncreaseValues(int k) {
  const std::string sn = Serial(k);
  const std::string mac = "00:11:22:33:44:" + Hex2(0xA0 + k - 1);
  return {{{"SN", sn}, {"MAC", mac}, {"Batch", "B2024"}},
          {{"id/sn.txt", sn}, {"id/mac.txt", mac}, {"id/batch.txt", "B2024"}}};
}

// The next list index velkids.ini stores for the list file named list.
int PositionIn(const std::string& ini, const std::string& list) {
  const std::size_t at = ini.find(list + ",");
  if (at == std::string::npos) return -1;
  return std::atoi(ini.c_str() + at + list.size() + 1);
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// A supervisor voids value with --journal-void in the station's folder
// (the station closed); the tool's exit code.
int VoidValue(StationProcess& station, const std::string& value, const std::string& reason) {
  if (!station.Start({"--journal-void", value, "--reason", reason})) return -1;
  station.CloseInput();
  return station.Wait();
}

class StationLineTest : public ::testing::Test {
 protected:
  // Starts rig's station in list file mode (WriteListSetup) under
  // automatic operation, with env added to its environment.
  static bool StartListStation(StationRig& rig, const std::vector<std::string>& env = {}) {
    WriteListSetup(rig.station(), kStreamLength);
    return rig.StartStation(env);
  }

  // A fresh unit name arrives (from sim, started for it when there is none
  // yet), is burned under automatic operation (its summary line in
  // summary) and leaves.
  static void BurnUnit(StationRig& rig, std::unique_ptr<Simulator>& sim, const std::string& name,
                       std::string* summary = nullptr) {
    if (sim == nullptr) {
      sim = rig.StartSimulator({"--control", name});
    } else {
      sim->Command("plug-fresh " + name);
    }
    ASSERT_TRUE(rig.station().WaitFor(kSummaryLine, summary)) << rig.Transcript();
    ASSERT_TRUE(sim->WaitFor("unplugged " + name));
  }

  // The scanner types sn into row 1 and mac into row 2, each ended by
  // Enter.
  static void Scan(StationProcess& station, const std::string& sn, const std::string& mac) {
    for (const std::string& command :
         {"type 1 " + sn, std::string("enter 1"), "type 2 " + mac, std::string("enter 2")}) {
      station.Send(command);
    }
  }

  // Runs `velk-devsim --scenario UNITS --interval 0` (and simArgs) against
  // the station started in rig to the stream's end, then closes the
  // station: every unit must be burned once, in arrival order, with the
  // next values, and hold exactly them.
  static void RunStream(StationRig& rig, int units, Expected (*values)(int),
                        const std::vector<std::string>& simArgs) {
    std::vector<std::string> args = {"--scenario", std::to_string(units), "--interval", "0"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    auto sim = rig.StartSimulator(args);
    ASSERT_EQ(sim->Wait(kStreamTimeoutMs), 0) << "the stream did not end";
    ASSERT_TRUE(rig.station().Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    const std::vector<Summary> summaries = SummariesIn(rig.station().lines());
    ASSERT_EQ(summaries.size(), static_cast<std::size_t>(units)) << rig.Transcript();
    for (int k = 1; k <= units; ++k) {
      SCOPED_TRACE(Device(k));
      const Expected expected = values(k);
      EXPECT_EQ(summaries[static_cast<std::size_t>(k - 1)], expected.summary);
      EXPECT_EQ(rig.CheckImage(Device(k), expected.files), "");
    }
  }

  // RunStream of kStreamLength units, and nothing else happened: each unit
  // arrived, was burned and left, in that order, and nothing went wrong.
  void BurnAStream(StationRig& rig, Expected (*values)(int),
                   const std::vector<std::string>& simArgs = {}) {
    ASSERT_TRUE(rig.StartStation());
    ASSERT_NO_FATAL_FAILURE(RunStream(rig, kStreamLength, values, simArgs));
    const std::vector<std::string>& lines = rig.station().lines();
    EXPECT_EQ(Count(lines, kArrivedLine), kStreamLength);
    // Nothing went wrong: red is only for the used-up warnings, and for the
    // removal that follows them in the log's current colour.
    EXPECT_EQ(Count(lines, "log red"),
              Count(lines, "log red append 数据项 ") + Count(lines, "log red append 设备弹出"))
        << rig.Transcript();
    EXPECT_THAT(rig.station().Errors(), Not(HasSubstr("error:")));
    // Each device: arrival, summary, removal, in that order.
    std::vector<std::string> order;
    for (const std::string& l : lines) {
      if (l == kArrivedLine) order.push_back("in");
      if (l.rfind(kSummaryLine, 0) == 0) order.push_back("burned");
      if (l.find("设备弹出") != std::string::npos) order.push_back("out");
    }
    std::vector<std::string> expectedOrder;
    for (int k = 0; k < kStreamLength; ++k)
      expectedOrder.insert(expectedOrder.end(), {"in", "burned", "out"});
    EXPECT_EQ(order, expectedOrder) << rig.Transcript();
  }
};

TEST_F(StationLineTest, ListFileModeBurnsAStreamOfDevicesWithConsecutiveIds) {
  StationRig rig;
  WriteListSetup(rig.station(), kStreamLength);
  BurnAStream(rig, ListValues);
  const std::string ini = rig.station().Read("velkids.ini");
  EXPECT_EQ(PositionIn(ini, "serials.ids"), kStreamLength);
  EXPECT_EQ(PositionIn(ini, "macs.ids"), kStreamLength);
  // The last device used both lists up: its summary stays, the warnings
  // follow it in red.
  const std::vector<std::string>& lines = rig.station().lines();
  std::vector<std::string> afterLast;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(kSummaryLine, 0) == 0)
      afterLast.assign(lines.begin() + static_cast<long>(i), lines.end());
  }
  ASSERT_GE(afterLast.size(), 3u);
  EXPECT_EQ(afterLast[1], "log red append 数据项 SN 已经用完，请分配好后再继续烧写");
  EXPECT_EQ(afterLast[2], "log red append 数据项 MAC 已经用完，请分配好后再继续烧写");
}

// A station that cannot use Unix sockets (the Windows build under wine)
// reaches the simulator over loopback TCP: the same stream, served by
// velk-devsim --tcp, is burned alike.
TEST_F(StationLineTest, AStreamServedOverLoopbackTcpIsBurnedAlike) {
  StationRig rig;
  WriteListSetup(rig.station(), kStreamLength);
  BurnAStream(rig, ListValues, {"--tcp"});
  EXPECT_EQ(PositionIn(rig.station().Read("velkids.ini"), "serials.ids"), kStreamLength);
}

TEST_F(StationLineTest, AutoIncreaseModeBurnsAStreamOfDevicesWithConsecutiveValues) {
  StationRig rig("auto-increase");  // automatic operation is on in the sample
  BurnAStream(rig, AutoIncreaseValues);
  const std::string ini = rig.station().Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("sn=SN,sn.txt,char,1,10,SN??????,SN000011\r\n"));
  EXPECT_THAT(ini, HasSubstr("mac=MAC,mac.txt,mac,1,16,,0011223344AA\r\n"));
  EXPECT_THAT(ini, HasSubstr("batch=Batch,batch.txt,char,0,10,,B2024\r\n"));
}

TEST_F(StationLineTest, ScanModeBurnsTheValuesTypedForEachDevice) {
  StationRig rig("scan");
  ASSERT_TRUE(rig.StartStation());
  StationProcess& station = rig.station();
  std::unique_ptr<Simulator> sim;
  struct Typed {
    std::string sn;
    std::string mac;  // as the scanner types it
    Expected expected;
  };
  // The files hold the colon form in upper case; the summary shows the
  // value as typed (in its colon form for a MAC).
  const Typed devices[] = {
      {"SN000101",
       "001122AABB01",
       {{{"SN", "SN000101"}, {"MAC", "00:11:22:AA:BB:01"}},
        {{"id/sn.txt", "SN000101"}, {"id/mac.txt", "00:11:22:AA:BB:01"}}}},
      {"SN000102",
       "00:11:22:aa:bb:02",
       {{{"SN", "SN000102"}, {"MAC", "00:11:22:aa:bb:02"}},
        {{"id/sn.txt", "SN000102"}, {"id/mac.txt", "00:11:22:AA:BB:02"}}}},
      {"SN000103",
       "001122aabb03",
       {{{"SN", "SN000103"}, {"MAC", "00:11:22:aa:bb:03"}},
        {{"id/sn.txt", "SN000103"}, {"id/mac.txt", "00:11:22:AA:BB:03"}}}},
  };
  int k = 0;
  for (const Typed& d : devices) {
    const std::string name = Device(++k);
    SCOPED_TRACE(name);
    if (sim == nullptr) {
      sim = rig.StartSimulator({"--control", name});
    } else {
      sim->Command("plug-fresh " + name);
    }
    ASSERT_TRUE(station.WaitFor(kArrivedLine));
    Scan(station, d.sn, d.mac);
    std::string summary;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary));
    EXPECT_EQ(ParseSummary(summary), d.expected.summary);
    ASSERT_TRUE(sim->WaitFor("unplugged " + name));
    EXPECT_EQ(rig.CheckImage(name, d.expected.files), "");
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(Count(station.lines(), "log red"), 0);
  EXPECT_THAT(station.Errors(), Not(HasSubstr("error:")));
}

// A scanned value refused before anything was sent (off its pattern, or
// already on a unit) is no dead end: the unit stays ready and the next
// complete scan burns it, without unplugging it.
TEST_F(StationLineTest, AScanRefusalLeavesTheUnitReadyForTheNextScan) {
  StationRig rig("scan");
  ASSERT_TRUE(rig.StartStation());
  StationProcess& station = rig.station();
  auto sim = rig.StartSimulator({"--control", Device(1)});
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  Scan(station, "SN000101", "001122AABB01");
  ASSERT_TRUE(station.WaitFor(kSummaryLine));
  ASSERT_TRUE(sim->WaitFor("unplugged " + Device(1)));

  sim->Command("plug-fresh " + Device(2));
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  Scan(station, "XN000102", "001122AABB02");  // off the pattern SN??????
  ASSERT_TRUE(station.WaitFor("log red append SN 数据不符合规格SN??????")) << rig.Transcript();
  Scan(station, "SN000101", "001122AABB02");  // the serial is on the first unit
  ASSERT_TRUE(station.WaitFor("log red replace 扫描的数据在烧写记录中已被使用"))
      << rig.Transcript();
  Scan(station, "SN000102", "001122AABB02");
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(summary), (Summary{{"SN", "SN000102"}, {"MAC", "00:11:22:AA:BB:02"}}));
  ASSERT_TRUE(sim->WaitFor("unplugged " + Device(2)));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(
      rig.CheckImage(Device(2), {{"id/sn.txt", "SN000102"}, {"id/mac.txt", "00:11:22:AA:BB:02"}}),
      "");
  EXPECT_THAT(station.Errors(), Not(HasSubstr("error: burn")));
}

TEST_F(StationLineTest, AStationKilledRightAfterABurnOffersTheNextValueWhenStartedAgain) {
  struct Case {
    const char* name;
    void (*setup)(StationRig&);
    Expected (*values)(int);
  };
  const Case cases[] = {
      {"list file", [](StationRig& r) { WriteListSetup(r.station(), kStreamLength); }, ListValues},
      {"auto increase", [](StationRig& r) { r.station().CopyExample("auto-increase"); },
       AutoIncreaseValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationRig rig;
    c.setup(rig);
    StationProcess& station = rig.station();
    ASSERT_TRUE(rig.StartStation());
    auto sim = rig.StartSimulator({"--control", Device(1)});
    ASSERT_TRUE(station.WaitFor(kSummaryLine));
    station.Signal(SIGKILL);
    ASSERT_EQ(station.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(sim->WaitFor("unplugged " + Device(1)));

    ASSERT_TRUE(rig.StartStation());
    sim->Command("plug-fresh " + Device(2));
    std::string second;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &second));
    EXPECT_EQ(ParseSummary(second), c.values(2).summary);
    ASSERT_TRUE(sim->WaitFor("unplugged " + Device(2)));
    ASSERT_EQ(rig.CloseStation(), 0);
    EXPECT_EQ(rig.CheckImage(Device(1), c.values(1).files), "");
    EXPECT_EQ(rig.CheckImage(Device(2), c.values(2).files), "");
  }
}

TEST_F(StationLineTest, ReadModeShowsWhatABurnedDeviceHolds) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  std::unique_ptr<Simulator> sim;
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "burned"));

  station.Send("read-mode");
  ASSERT_TRUE(station.Sync());
  sim->Command("plug burned");  // the same device again, its area kept
  std::string read;
  ASSERT_TRUE(station.WaitFor(kReadLine, &read));
  EXPECT_EQ(ParseSummary(read), ListValues(1).summary);
  // A read leaves the device connected: it is still there, and a device
  // that was never burned reads as a failure, not as empty values.
  sim->Command("unplug burned");
  ASSERT_TRUE(station.WaitFor("log green append 设备弹出"));
  sim->Command("plug-fresh blank");
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  std::string failed;
  ASSERT_TRUE(station.WaitFor("log ", &failed));
  EXPECT_EQ(failed, "log red replace 读取失败. 返回:1770");
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), 1);
}

// A read-back says beside every value what the burn record knows: burned
// on this unit (green), in doubt for it (no longer green), held by another
// unit (red), unknown to the record (released by a supervisor).
TEST_F(StationLineTest, AReadBackSaysWhatTheRecordKnowsOfEveryValue) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  std::unique_ptr<Simulator> sim;
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "good"));      // SN000001
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "released"));  // SN000002
  {
    auto faulty = rig.StartSimulator({"--control", "--fault", "finish-reply", "doubt"});
    ASSERT_TRUE(station.WaitFor("log red append 烧写在写入数据后失败"));  // SN000003 in doubt
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  ASSERT_EQ(VoidValue(station, Serial(2), "unit scrapped"), 0) << rig.Transcript();

  ASSERT_TRUE(rig.StartStation());
  station.Send("read-mode");
  ASSERT_TRUE(station.Sync());
  struct Case {
    const char* unit;
    std::string colour;            // of the record's word
    std::vector<std::string> has;  // in it, one line under each value
  };
  const std::string macOf1 = "MAC:00:11:22:AA:BB:01\\r\\n";
  const Case cases[] = {
      {"good", "green", {"SN:" + Serial(1) + "\\r\\n已于 ", macOf1 + "已于 ", "烧写到本设备"}},
      {"doubt", "text", {"SN:" + Serial(3) + "\\r\\n", "烧写未结束"}},
      {"clone", "red", {"SN:" + Serial(1) + "\\r\\n烧写记录中这个数据属于另一台设备", "good.sock"}},
      {"released", "text", {"SN:" + Serial(2) + "\\r\\n烧写记录中没有这个数据"}},
  };
  // A copy of the first unit's area: another unit holding its values.
  std::filesystem::copy_file(rig.simDir() + "/good.area", rig.simDir() + "/clone.area");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    sim->Command(std::string("plug ") + c.unit);
    ASSERT_TRUE(station.WaitFor(kReadLine)) << rig.Transcript();
    std::string word;
    ASSERT_TRUE(station.WaitFor("log ", &word)) << rig.Transcript();
    EXPECT_THAT(word, StartsWith("log " + c.colour + " append 烧写记录："));
    for (const std::string& part : c.has) EXPECT_THAT(word, HasSubstr(part));
    sim->Command(std::string("unplug ") + c.unit);
    ASSERT_TRUE(sim->WaitFor(std::string("unplugged ") + c.unit));
  }
  ASSERT_EQ(rig.CloseStation(), 0);
}

// Every start lists in a box the attempts still in doubt, also those an
// earlier run put in doubt when its burn failed, until a supervisor
// settles them.
TEST_F(StationLineTest, EveryStartListsTheAttemptsStillInDoubt) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  for (const char* unit : {"first", "second"}) {
    auto faulty = rig.StartSimulator({"--control", "--fault", "finish-reply", unit});
    ASSERT_TRUE(station.WaitFor("log red append 烧写在写入数据后失败")) << rig.Transcript();
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(rig.StartStation());
    ASSERT_EQ(rig.startWarnings().size(), 1u) << rig.Transcript();
    const std::string& box = rig.startWarnings()[0];
    EXPECT_THAT(box, HasSubstr("烧写记录中有 2 次烧写待确认"));
    for (const std::string& part : std::vector<std::string>{
             "first.sock\\r\\n", "\\r\\nSN:" + Serial(1) + "\\r\\n", "second.sock\\r\\n",
             "\\r\\nSN:" + Serial(2) + "\\r\\n", std::string("--journal-void")}) {
      EXPECT_THAT(box, HasSubstr(part));
    }
    ASSERT_EQ(rig.CloseStation(), 0);
  }
  ASSERT_EQ(VoidValue(station, Serial(1), "unit checked: empty"), 0) << rig.Transcript();
  ASSERT_TRUE(rig.StartStation());
  ASSERT_EQ(rig.startWarnings().size(), 1u) << rig.Transcript();
  EXPECT_THAT(rig.startWarnings()[0], HasSubstr("烧写记录中有 1 次烧写待确认"));
  EXPECT_THAT(rig.startWarnings()[0], Not(HasSubstr("first.sock")));
  ASSERT_EQ(rig.CloseStation(), 0);
}

// A unit read back stays attached; the next unit to arrive is the one
// connected and burned, never the unit still attached. Its leaving does not
// cut off the unit now connected.
TEST_F(StationLineTest, AnArrivalBurnsTheDeviceThatArrivedNotOneStillAttached) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  std::unique_ptr<Simulator> sim;
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "a-first"));
  station.Send("read-mode");
  ASSERT_TRUE(station.Sync());
  sim->Command("plug a-first");
  ASSERT_TRUE(station.WaitFor(kReadLine));

  station.Send("write-mode");
  station.Send("auto off");
  ASSERT_TRUE(station.Sync());
  sim->Command("plug-fresh b-second");
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  sim->Command("unplug a-first");  // the unit read back leaves
  ASSERT_TRUE(sim->WaitFor("unplugged a-first"));
  ASSERT_TRUE(station.Sync());
  station.Send("burn");  // still enabled for b-second
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(summary), ListValues(2).summary);
  ASSERT_TRUE(sim->WaitFor("unplugged b-second"));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(rig.CheckImage("a-first", ListValues(1).files), "");
  EXPECT_EQ(rig.CheckImage("b-second", ListValues(2).files), "");
}

// What the log shows when the unit just burned is back on the bus.
const std::string kUnitBackLine = "log red append 刚烧写完成的设备又连接上了";

// A unit may stay in burn mode after its finish, or leave and come back at
// once (a device that restarts to end its burn): automatic operation burns
// each unit once, with the next values. One that comes back is greeted and
// the operator told; a unit that stays is never touched again.
TEST_F(StationLineTest, AUnitThatStaysOrComesBackAfterItsFinishIsBurnedOnce) {
  constexpr int kUnits = 3;
  struct Case {
    const char* afterFinish;
    int backLines;
    bool tcp;  // a unit that comes back gets a new port and secret
  };
  const Case cases[] = {
      {"stay:300", 0, false}, {"return:2000", kUnits, false}, {"return:2000", kUnits, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.afterFinish) + (c.tcp ? " over TCP" : ""));
    StationRig rig;
    ASSERT_TRUE(StartListStation(rig));
    std::vector<std::string> args = {"--after-finish", c.afterFinish};
    if (c.tcp) args.push_back("--tcp");
    ASSERT_NO_FATAL_FAILURE(RunStream(rig, kUnits, ListValues, args));
    EXPECT_EQ(Count(rig.station().lines(), kUnitBackLine), c.backLines) << rig.Transcript();
    EXPECT_EQ(PositionIn(rig.station().Read("velkids.ini"), "serials.ids"), kUnits);
  }
}

// The unit that came back is burned again only when the operator asks, and
// then with the next values.
TEST_F(StationLineTest, AUnitThatCameBackIsBurnedAgainOnlyWhenTheOperatorAsks) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  auto sim = rig.StartSimulator({"--control", "--after-finish", "return", "unit"});
  ASSERT_TRUE(station.WaitFor(kSummaryLine));
  ASSERT_TRUE(sim->WaitFor("returned unit"));
  std::string back;
  ASSERT_TRUE(station.WaitFor(kUnitBackLine, &back)) << rig.Transcript();
  EXPECT_THAT(back, HasSubstr("unit.sock"));
  ASSERT_TRUE(station.Sync());
  EXPECT_EQ(SummariesIn(station.lines()).size(), 1u);
  station.Send("burn");
  std::string second;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &second)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(second), ListValues(2).summary);
  ASSERT_TRUE(sim->WaitFor("returned unit"));
  ASSERT_TRUE(station.WaitFor(kUnitBackLine));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(SummariesIn(station.lines()).size(), 2u);
  EXPECT_EQ(rig.CheckImage("unit", ListValues(2).files), "");
}

// A device another program holds cannot be opened: the operator reads why
// in red, with what to check, and the next unit is burned as always.
TEST_F(StationLineTest, ADeviceThatCannotBeOpenedIsNamedInRedWithWhatToCheck) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  auto sim = rig.StartSimulator({"--control", "--after-finish", "leave", "first"});
  ASSERT_TRUE(station.WaitFor(kSummaryLine));
  ASSERT_TRUE(sim->WaitFor("unplugged first"));
  // A device socket whose queue is full: every open finds it busy.
  const std::string pending = rig.simDir() + "/held.pending";
  const std::string device = rig.simDir() + "/held.sock";
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, pending.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> holders;
  for (int i = 0; i < 16; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    holders.push_back(fd);
  }
  ASSERT_LT(holders.size(), 16u) << "the queue never filled";
  ASSERT_EQ(std::rename(pending.c_str(), device.c_str()), 0);
  std::string busy;
  ASSERT_TRUE(station.WaitFor("log red append 设备无法打开：正被另一个程序占用", &busy))
      << rig.Transcript();
  EXPECT_THAT(busy, HasSubstr("--check-devices"));
  EXPECT_THAT(busy, HasSubstr("sim:" + device));
  unlink(device.c_str());
  for (const int fd : holders) close(fd);
  close(listener);

  sim->Command("plug-fresh second");
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(summary), ListValues(2).summary);
  ASSERT_EQ(rig.CloseStation(), 0);
}

// Devices arriving while start-up still asks for every device to be
// unplugged are not burned: the question sees them, and only a device that
// arrives once the station is ready is burned.
TEST_F(StationLineTest, NoDeviceIsBurnedWhileStartUpIsStillAsking) {
  StationRig rig;
  WriteListSetup(rig.station(), kStreamLength);
  StationProcess& station = rig.station();
  auto sim = rig.StartSimulator({"--control", "early"});
  ASSERT_TRUE(station.Start({"--headless", "--simulate"}, {"VELKSN_SIM_DIR=" + rig.simDir()}));
  ASSERT_TRUE(station.WaitFor("box warning "));
  sim->Command("plug-fresh during");
  ASSERT_TRUE(sim->WaitFor("plugged during"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the notice is handled meanwhile
  sim->Command("unplug early");
  sim->Command("unplug during");
  ASSERT_TRUE(sim->WaitFor("unplugged during"));
  station.Send("retry");
  ASSERT_TRUE(station.WaitForReady());
  EXPECT_EQ(rig.ImageOf("early"), "");
  EXPECT_EQ(rig.ImageOf("during"), "");
  sim->Command("plug-fresh later");
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary));
  EXPECT_EQ(ParseSummary(summary), ListValues(1).summary);
  ASSERT_EQ(rig.CloseStation(), 0);
}

// While the operator has the list file dialog open, a device that arrives
// waits: once the dialog closes it is burned from the list just chosen.
TEST_F(StationLineTest, AnArrivalWaitsWhileTheListFileDialogIsOpen) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("new-serials.ids", "NEW000001\nNEW000002\n");
  ASSERT_TRUE(StartListStation(rig));
  station.Send("browse 1");
  ASSERT_TRUE(station.WaitFor("file-dialog open"));
  auto sim = rig.StartSimulator({"--control", "waiting"});
  ASSERT_TRUE(sim->WaitFor("plugged waiting"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the notice is handled meanwhile
  station.Send("choose new-serials.ids");
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_THAT(summary, HasSubstr("SN:NEW000001"));
  for (const std::string& line : station.lines()) {
    if (line == "file-dialog open") break;
    EXPECT_NE(line.rfind(kSummaryLine, 0), 0u) << "burned before the dialog closed";
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("new-serials.ids,1"));
}

// After a device in read mode fails its greeting, the read button is
// disabled, as the burn button is after a failed burn.
TEST_F(StationLineTest, AFailedConnectInReadModeDisablesTheReadButton) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  station.Send("read-mode");
  station.Send("auto off");
  ASSERT_TRUE(station.Sync());
  {
    auto good = rig.StartSimulator({"--control", "first"});
    ASSERT_TRUE(station.WaitFor(kArrivedLine));
  }  // it leaves
  auto bad = rig.StartSimulator({"--control", "--fault", "greeting", "second"});
  ASSERT_TRUE(station.WaitFor("log red replace "));
  station.Send("read");
  ASSERT_TRUE(station.Sync());
  EXPECT_THAT(station.Errors(), HasSubstr("error: read: the read button is disabled"));
  ASSERT_EQ(rig.CloseStation(), 0);
}

// A burn that fails once the device may hold its values (a write went out)
// keeps them from every other device: the sources move past them at once
// and the next good device gets the next values. Without a burn record
// (Journal=0) alike: a value is lost rather than put on two units.
// Below "烧写失败." one line says what the unit did and what to do.
TEST_F(StationLineTest, AFailedBurnKeepsItsValuesFromTheNextGoodDevice) {
  const std::string refused = "log red append 原因：设备拒绝了烧写命令";
  const std::string wrong = "log red append 原因：设备的应答不正确";
  const std::string silent = "log red append 原因：设备 0.";  // 0.5 s, as long as it waited
  const std::string gone = "log red append 原因：设备在烧写时断开了";
  struct Case {
    const char* fault;
    std::vector<std::string> commands;  // before the device arrives
    std::vector<std::string> failure;   // the log lines after the arrival (their beginnings)
    bool recordOn = true;
  };
  const Case cases[] = {
      {"status:finish", {}, {kBurnFailedLine, refused}},
      {"finish-reply", {}, {kBurnFailedLine, wrong}},
      {"stall:write:data:3", {}, {kBurnFailedLine, refused}},
      {"signature:write", {}, {kBurnFailedLine, wrong}},
      {"status:write:status:2", {}, {kBurnFailedLine, refused}},
      {"setflag-reply",
       {"noread on"},
       {"log red replace 设置标志位失败\\n", kBurnFailedLine, wrong}},
      // The host gives up on a device that stops answering, after the
      // transfer timeout.
      {"silent:write:data:2", {}, {kBurnFailedLine, silent}},
      {"silent:write:status:2", {}, {kBurnFailedLine, silent}},
      {"vanish:write:data:2", {}, {kBurnFailedLine, gone}},
      {"vanish:write:status:2", {}, {kBurnFailedLine, gone}},
      {"stall:write:data:3", {}, {kBurnFailedLine, refused}, false},
      {"vanish:write:data:2", {}, {kBurnFailedLine, gone}, false},
      {"corrupt:write:data:1",
       {},
       {"log red replace 校验失败: 设备在扇区 8 ", kBurnFailedLine, "log red append 原因："},
       false},
      {"status:finish", {}, {kBurnFailedLine, refused}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.recordOn ? "" : " without a record"));
    StationRig rig;
    WriteListSetup(rig.station(), kStreamLength);
    StationProcess& station = rig.station();
    if (!c.recordOn) AddOption(station, "Journal=0");
    ASSERT_TRUE(rig.StartStation({"VELKSN_TRANSFER_TIMEOUT_MS=500"}));
    for (const std::string& command : c.commands) station.Send(command);
    ASSERT_TRUE(station.Sync());
    const int next = 2;
    {
      auto faulty = rig.StartSimulator({"--control", "--fault", c.fault, "bad"});
      ASSERT_TRUE(station.WaitFor(kArrivedLine));
      for (const std::string& line : c.failure) {
        std::string seen;
        ASSERT_TRUE(station.WaitFor("log ", &seen, 4000));
        EXPECT_THAT(seen, StartsWith(line)) << rig.Transcript();
      }
      std::string doubt;
      ASSERT_TRUE(station.WaitFor("log ", &doubt, 4000));
      EXPECT_THAT(doubt, HasSubstr("log red append 烧写在写入数据后失败"));
      EXPECT_THAT(doubt, HasSubstr("sim:" + rig.simDir() + "/bad.sock"));
      EXPECT_THAT(doubt, HasSubstr("\\r\\nSN:" + Serial(1) + "\\r\\n"));
      EXPECT_THAT(doubt, HasSubstr("\\r\\nMAC:" + ListValues(1).summary[1].second));
      // Without a record nothing keeps them, and the text says so.
      EXPECT_EQ(doubt.find("Journal=0") != std::string::npos, !c.recordOn) << doubt;
      station.Send("burn");  // the button stays disabled
      ASSERT_TRUE(station.Sync());
      EXPECT_THAT(station.Errors(), HasSubstr("error: burn: the burn button is disabled"));
      EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), next - 1);
    }  // the faulty simulator ends: its device leaves
    auto good = rig.StartSimulator({"--control", "good"});
    std::string summary;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary));
    EXPECT_EQ(ParseSummary(summary), ListValues(next).summary);
    ASSERT_TRUE(good->WaitFor("unplugged good"));
    ASSERT_EQ(rig.CloseStation(), 0);
    EXPECT_EQ(rig.CheckImage("good", ListValues(next).files), "");
    EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), next);
    EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "macs.ids"), next);
  }
}

// The operator edits a list file while the station runs: a line put in
// before the position is offered, a burned line taken out moves nothing
// past an unburned one, and a burned value is never offered again, with the
// record or without it.
TEST_F(StationLineTest, AListFileEditedWhileTheStationRunsLosesNoValueAndRepeatsNone) {
  for (const bool recordOn : {true, false}) {
    SCOPED_TRACE(recordOn ? "with the record" : "without a record");
    StationRig rig;
    WriteListSetup(rig.station(), kStreamLength);
    StationProcess& station = rig.station();
    if (!recordOn) AddOption(station, "Journal=0");
    ASSERT_TRUE(rig.StartStation());
    std::unique_ptr<Simulator> sim;
    const auto burn = [&](int k, std::string& summary) {
      ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, Device(k), &summary));
    };
    std::string summary;
    for (int k = 1; k <= 2; ++k) {
      burn(k, summary);
      EXPECT_EQ(ParseSummary(summary), ListValues(k).summary);
    }
    // SN000001 (burned) goes, SN000100 comes in at the top: the file keeps
    // its size.
    std::string serials = "SN000100\n";
    for (int k = 2; k <= kStreamLength; ++k) serials += Serial(k) + "\n";
    station.Write("serials.ids", serials);
    burn(3, summary);
    EXPECT_EQ(ParseSummary(summary), (Summary{{"SN", "SN000100"}, ListValues(3).summary[1]}));
    std::string notice;
    ASSERT_TRUE(station.WaitFor("log red append 数据项 SN 的列表文件在工位运行时被修改", &notice))
        << rig.Transcript();
    EXPECT_THAT(notice, HasSubstr("SN000100"));
    EXPECT_THAT(notice, HasSubstr("serials.ids"));
    burn(4, summary);
    EXPECT_EQ(ParseSummary(summary), (Summary{{"SN", Serial(3)}, ListValues(4).summary[1]}));
    ASSERT_EQ(rig.CloseStation(), 0);
    EXPECT_EQ(Count(station.lines(), "log red append 数据项 SN 的列表文件"), 1);
    EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), 3);
    EXPECT_EQ(rig.CheckImage(Device(3), {{"id/sn.txt", "SN000100"},
                                         {"id/mac.txt", ListValues(3).summary[1].second}}),
              "");
  }
}

// What the log shows when a unit the record holds as burned arrives.
const std::string kBurnedBeforeLine = "log red append 该设备已于 ";

// A unit the record holds as burned comes back after another unit, or
// after a restart: automatic operation leaves it alone and the log says
// which values it holds; the operator's burn is a rework that gives it new
// values and supersedes its earlier burn in the record.
TEST_F(StationLineTest, AUnitBurnedBeforeIsBurnedAgainOnlyAsAReworkThatSupersedesItsBurn) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  std::unique_ptr<Simulator> sim;
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "unit"));
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "other"));

  const auto expectNotice = [&](int k) {
    std::string notice;
    ASSERT_TRUE(station.WaitFor(kBurnedBeforeLine, &notice)) << rig.Transcript();
    EXPECT_THAT(notice, HasSubstr("sim:" + rig.simDir() + "/unit.sock"));
    EXPECT_THAT(notice, HasSubstr("\\r\\nSN:" + Serial(k)));
    EXPECT_THAT(notice, HasSubstr("\\r\\nMAC:" + ListValues(k).summary[1].second));
    ASSERT_TRUE(station.Sync());
  };
  sim->Command("plug unit");  // after another unit
  expectNotice(1);
  EXPECT_EQ(SummariesIn(station.lines()).size(), 2u);
  sim->Command("unplug unit");
  ASSERT_TRUE(sim->WaitFor("unplugged unit"));
  ASSERT_EQ(rig.CloseStation(), 0);

  ASSERT_TRUE(rig.StartStation());
  sim->Command("plug unit");  // after a restart
  expectNotice(1);
  EXPECT_EQ(SummariesIn(station.lines()).size(), 2u);
  station.Send("burn");  // the rework
  std::string summary;
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(summary), ListValues(3).summary);
  ASSERT_TRUE(sim->WaitFor("unplugged unit"));
  sim->Command("unplug other");
  sim->Command("plug-fresh other");  // a fresh unit under an old name is burned
  ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
  EXPECT_EQ(ParseSummary(summary), ListValues(4).summary);
  ASSERT_TRUE(sim->WaitFor("unplugged other"));
  sim->Command("plug unit");
  expectNotice(3);
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(rig.CheckImage("unit", ListValues(3).files), "");
  EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), 4);

  // The first burn is superseded by the rework; its values stay taken.
  const ToolRun first = RunTool(station, {"--journal-find", Serial(1)});
  EXPECT_EQ(first.status, 0) << first.err;
  const std::string& found = first.out;
  EXPECT_THAT(found, HasSubstr("attempt 1 burned"));
  EXPECT_THAT(found, HasSubstr("superseded  by attempt 3 "));
  const ToolRun rework = RunTool(station, {"--journal-find", Serial(3)});
  EXPECT_EQ(rework.status, 0) << rework.err;
  EXPECT_THAT(rework.out, Not(HasSubstr("superseded")));
}

// What the log shows when a unit known to refuse reads is refused.
const std::string kRefusesReadsLine = "log red replace 该设备已设置禁读标志位";

// With verification on, a unit that carries the no-read flag cannot be
// verified: a verification it refuses says so (the flag, not a wrong
// byte), and a unit known to refuse reads (burned with the flag before, or
// seen refusing) is refused before anything is written, using up no value.
TEST_F(StationLineTest, AUnitWithTheNoReadFlagIsRefusedBeforeAnyWriteWhenVerificationIsOn) {
  StationRig rig;
  StationProcess& station = rig.station();
  ASSERT_TRUE(StartListStation(rig));
  station.Send("noread on");
  ASSERT_TRUE(station.Sync());
  std::unique_ptr<Simulator> sim;
  ASSERT_NO_FATAL_FAILURE(BurnUnit(rig, sim, "flagged"));

  // Burned with the flag before, back for a rework.
  sim->Command("plug flagged");
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  ASSERT_TRUE(station.Sync());
  station.Send("burn");
  std::string refused;
  ASSERT_TRUE(station.WaitFor(kRefusesReadsLine, &refused)) << rig.Transcript();
  EXPECT_THAT(refused, HasSubstr("sim:" + rig.simDir() + "/flagged.sock"));
  EXPECT_THAT(refused, HasSubstr("Verify=0"));
  ASSERT_TRUE(station.Sync());
  EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), 1);
  EXPECT_EQ(rig.CheckImage("flagged", ListValues(1).files), "");
  sim->Command("unplug flagged");
  ASSERT_TRUE(sim->WaitFor("unplugged flagged"));

  // A unit that carries the flag although the record never burned it: its
  // verification is refused, which the log puts down to the flag; at its
  // next arrival it is refused before anything is written.
  std::ofstream(rig.simDir() + "/unknown.area.flag").put('1');
  sim->Command("plug unknown");
  std::string verify;
  ASSERT_TRUE(station.WaitFor("log red replace 校验失败: 设备拒绝回读扇区 0", &verify))
      << rig.Transcript();
  EXPECT_THAT(verify, HasSubstr("禁读标志位"));
  EXPECT_THAT(verify, HasSubstr("Verify=0"));
  ASSERT_TRUE(station.WaitFor(kBurnFailedLine));
  ASSERT_TRUE(station.WaitFor("log red append 烧写在写入数据后失败"));
  sim->Command("unplug unknown");
  ASSERT_TRUE(sim->WaitFor("unplugged unknown"));
  ASSERT_TRUE(station.Sync());
  const int position = PositionIn(station.Read("velkids.ini"), "serials.ids");
  EXPECT_EQ(position, 2);  // SN000002 may be on it
  sim->Command("plug unknown");
  ASSERT_TRUE(station.WaitFor(kRefusesReadsLine)) << rig.Transcript();
  ASSERT_TRUE(station.Sync());
  EXPECT_EQ(PositionIn(station.Read("velkids.ini"), "serials.ids"), position);
  EXPECT_EQ(Count(station.lines(), kBurnFailedLine), 1);
  ASSERT_EQ(rig.CloseStation(), 0);
}

}  // namespace
}  // namespace velk::test
