// What reaches a unit is exactly the value its source holds, on one unit
// only: the real VelkSN --headless with its journal, burning units that
// velk-devsim serves, at the edges of its values (one MAC in several
// spellings, a MAC that is none, a value the code page cannot spell, a
// counter ticked again, a counter that never moves).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A list file mode station burning every unit as it arrives, SN from
// serials.ids and, when macs is given, MAC from macs.ids.
void WriteLists(StationProcess& station, const std::string& serials, const std::string& macs,
                const std::string& option = "") {
  station.Write("serials.ids", serials);
  std::string items = "sn=SN,sn.txt,char,serials.ids,0\n";
  if (!macs.empty()) {
    station.Write("macs.ids", macs);
    items += "mac=MAC,mac.txt,mac,macs.ids,0\n";
  }
  station.Write("velkids.ini", "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n" +
                                   option + "[filelist]\n" + items);
}

// Burns the unit name (a fresh one, served by sim, started when null) as it
// arrives, and returns its summary; empty when it was not burned.
Summary BurnUnit(StationRig& rig, std::unique_ptr<Simulator>& sim, const std::string& name) {
  if (sim == nullptr) {
    sim = rig.StartSimulator({"--control", name});
  } else {
    sim->Command("plug-fresh " + name);
  }
  std::string summary;
  if (!rig.station().WaitFor(kSummaryLine, &summary)) return {};
  EXPECT_TRUE(sim->WaitFor("unplugged " + name));
  EXPECT_TRUE(rig.station().Sync());
  return ParseSummary(summary);
}

// A log text as one run of characters: its line breaks (and the spaces the
// log's wrapping breaks at) left out.
std::string Flat(std::string line) {
  std::string flat;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 4, "\\r\\n") == 0) {
      i += 3;
    } else if (line[i] != ' ') {
      flat += line[i];
    }
  }
  return flat;
}

// The red log lines that hold every one of pieces (in Flat form).
std::vector<std::string> RedLinesWith(const std::vector<std::string>& lines,
                                      const std::vector<std::string>& pieces) {
  std::vector<std::string> found;
  for (const std::string& l : lines) {
    if (l.rfind("log red ", 0) != 0) continue;
    bool all = true;
    for (const std::string& p : pieces) all = all && Flat(l).find(Flat(p)) != std::string::npos;
    if (all) found.push_back(l);
  }
  return found;
}

// One MAC written three ways goes to one unit: the record sees one value,
// the next unit gets the next address, and the operator reads which
// spellings were passed over. A MAC that is none is passed over too,
// named with its line. The journal finds the address in any spelling.
TEST(StationValuesTest, OneMacInSeveralSpellingsReachesOneUnitOnly) {
  StationRig rig;
  StationProcess& station = rig.station();
  WriteLists(station, "SN000001\nSN000002\nSN000003\n",
             "001122AABB01\n001122aabb01\n00:11:22:Aa:bB:01\n02:AB:00:00:00:1G\n001122AABB02\n");
  ASSERT_TRUE(rig.StartStation());
  std::unique_ptr<Simulator> sim;
  EXPECT_EQ(BurnUnit(rig, sim, "first"),
            (Summary{{"SN", "SN000001"}, {"MAC", "00:11:22:AA:BB:01"}}))
      << rig.Transcript();
  EXPECT_EQ(BurnUnit(rig, sim, "second"),
            (Summary{{"SN", "SN000002"}, {"MAC", "00:11:22:AA:BB:02"}}))
      << rig.Transcript();
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(
      rig.CheckImage("second", {{"id/sn.txt", "SN000002"}, {"id/mac.txt", "00:11:22:AA:BB:02"}}),
      "");

  const std::vector<std::string>& lines = station.lines();
  EXPECT_EQ(RedLinesWith(lines, {"MAC:00:11:22:aa:bb:01", "MAC:00:11:22:Aa:bB:01"}).size(), 1u)
      << rig.Transcript();
  const auto notMac = RedLinesWith(lines, {"第 4 行", "02:AB:00:00:00:1G", "macs.ids"});
  EXPECT_EQ(notMac.size(), 1u) << rig.Transcript();
  for (const std::string& l : lines) EXPECT_THAT(l, Not(HasSubstr("Mac 数据不正确")));
  EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("macs.ids,5"));

  for (const char* spelling : {"00-11-22-aa-bb-01", "001122aabb01"}) {
    SCOPED_TRACE(spelling);
    const std::size_t earlier = station.lines().size();
    ASSERT_TRUE(station.Start({"--journal-find", spelling},
                              {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
    station.CloseInput();
    EXPECT_EQ(station.Wait(15000), 0) << station.Errors();
    std::string out;
    for (std::size_t i = earlier; i < station.lines().size(); ++i) out += station.lines()[i] + "\n";
    EXPECT_THAT(out, HasSubstr("attempt 1 burned"));
    EXPECT_THAT(out, HasSubstr("00:11:22:AA:BB:01"));
    EXPECT_THAT(out, Not(HasSubstr("attempt 2")));
  }
}

// A MAC scanned with a digit that is not hexadecimal is refused, named.
TEST(StationValuesTest, AScannedMacThatIsNoneIsRefusedByName) {
  StationRig rig("scan");
  StationProcess& station = rig.station();
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", "unit"});
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  for (const char* command :
       {"type 1 SN000101", "enter 1", "type 2 02:AB:00:00:00:1G", "enter 2"}) {
    station.Send(command);
  }
  ASSERT_TRUE(station.Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(SummariesIn(station.lines()).size(), 0u) << rig.Transcript();
  EXPECT_EQ(RedLinesWith(station.lines(), {"MAC", "02:AB:00:00:00:1G"}).size(), 1u)
      << rig.Transcript();
  EXPECT_EQ(rig.ImageOf("unit"), "");
}

// A list value the station's code page cannot spell (a list in another
// encoding, or meant for another station) is never burned with replacement
// characters: it is passed over, naming its line and the file, with the
// record on or off.
TEST(StationValuesTest, AValueTheCodePageCannotSpellIsPassedOver) {
  struct Case {
    const char* name;
    const char* codePage;
    std::string serials;  // UTF-8
    const char* option;
  };
  const Case cases[] = {
      {"GBK station", "936",
       "W3-B\xC3\xA4"
       "cker-0001\nW3-0002\n",
       ""},
      {"Western station", "1252", "W3-\xE5\x8C\x97\xE4\xBA\xAC-0001\nW3-0002\n", ""},
      {"Western station without a record", "1252", "W3-\xE5\x8C\x97\xE4\xBA\xAC-0001\nW3-0002\n",
       "Journal=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationRig rig;
    StationProcess& station = rig.station();
    WriteLists(station, c.serials, "", c.option);
    ASSERT_TRUE(rig.StartStation({std::string("VELKSN_CODEPAGE=") + c.codePage}));
    auto sim = rig.StartSimulator({"--control", "unit"});
    ASSERT_TRUE(sim->WaitFor("unplugged unit", 15000)) << rig.Transcript();
    ASSERT_TRUE(station.Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    EXPECT_EQ(rig.CheckImage("unit", {{"id/sn.txt", "W3-0002"}}), "") << rig.Transcript();
    // The text around them is in the station's language, which a Western
    // code page shows as '?': the line number and the file stand as they are.
    EXPECT_EQ(RedLinesWith(station.lines(), {"-0001", "serials.ids"}).size(), 1u)
        << rig.Transcript();
    EXPECT_THAT(station.Read("velkids.ini"), HasSubstr("serials.ids,2"));
  }
}

// Units that got a counter's value while it was unticked keep it: ticked
// again, the counter passes over it instead of giving it to a third unit.
TEST(StationValuesTest, ACounterTickedAgainNeverGivesAValueUnitsAlreadyHave) {
  StationRig rig("auto-increase");
  StationProcess& station = rig.station();
  ASSERT_TRUE(rig.StartStation());
  std::unique_ptr<Simulator> sim;
  std::vector<std::string> serials;
  for (const char* step : {"", "increase 1 off", "", "increase 1 on"}) {
    if (*step != '\0') station.Send(step);
    const Summary summary = BurnUnit(rig, sim, "unit-" + std::to_string(serials.size() + 1));
    ASSERT_FALSE(summary.empty()) << rig.Transcript();
    serials.push_back(summary[0].second);
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(serials, (std::vector<std::string>{"SN000001", "SN000002", "SN000002", "SN000003"}));
  EXPECT_EQ(RedLinesWith(station.lines(), {"SN:SN000002"}).size(), 1u) << rig.Transcript();
  EXPECT_EQ(rig.CheckImage("unit-4", {{"id/sn.txt", "SN000003"},
                                      {"id/mac.txt", "00:11:22:33:44:A3"},
                                      {"id/batch.txt", "B2024"}}),
            "");
}

// A counter whose radix never moves is named in red at start, and no unit
// is burned with it.
TEST(StationValuesTest, ACounterWhoseRadixNeverMovesIsRefusedAtStart) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("velkids.ini",
                "[option]\nmode=2\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n[auto]\n"
                "sn=SN,sn.txt,char,1,8,,SN000001\n");
  ASSERT_TRUE(rig.StartStation());
  ASSERT_TRUE(station.Sync());
  EXPECT_EQ(RedLinesWith(station.lines(), {"数据项 SN 的计数进制是 8"}).size(), 1u)
      << rig.Transcript();
  auto sim = rig.StartSimulator({"--control", "unit"});
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  ASSERT_TRUE(station.Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(SummariesIn(station.lines()).size(), 0u);
  EXPECT_EQ(RedLinesWith(station.lines(), {"数据项 SN 的计数进制是 8"}).size(), 2u)
      << rig.Transcript();
  EXPECT_EQ(rig.ImageOf("unit"), "");
}

}  // namespace
}  // namespace velk::test
