// The station with the English language file of examples/english: what the
// operator sees through a burn, a failed burn and a read-back is English,
// without one Chinese character.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

std::string EnglishFile() {
  std::ifstream in(std::string(VELKSN_EXAMPLES_DIR) + "/english/velksn.lan", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The lines that hold a byte outside 7-bit ASCII: the headless station
// prints UTF-8, so every Chinese character shows as such bytes.
std::vector<std::string> NotAscii(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    for (unsigned char c : line) {
      if (c >= 0x80) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

TEST(StationInEnglish, ABurnAFailureAndAReadBackShowNoChinese) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("serials.ids", "SN000001\nSN000002\nSN000003\n");
  station.Write("velkids.ini",
                "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n"
                "[filelist]\nsn=SN,sn.txt,char,serials.ids,0\nbt=BT,bt.txt,text,serials.ids,0\n"
                "[auto]\nx=X,x.txt,char,1,10,,1\n");
  const std::string english = EnglishFile();
  ASSERT_THAT(english, HasSubstr("[English]"));
  station.Write("velksn.lan", english);
  ASSERT_TRUE(rig.StartStation({"VELKSN_TRANSFER_TIMEOUT_MS=500"}));
  {
    auto good = rig.StartSimulator({"--control", "first"});
    ASSERT_TRUE(station.WaitFor("log text replace New device detected")) << rig.Transcript();
    std::string summary;
    ASSERT_TRUE(station.WaitFor("log green replace Burn complete:", &summary));
    EXPECT_THAT(summary, HasSubstr("SN:SN000001"));
    ASSERT_TRUE(good->WaitFor("unplugged first"));
    ASSERT_TRUE(station.WaitFor("log green append Device removed"));
  }
  {
    // The second transfer is refused: the values may be on the unit.
    auto faulty = rig.StartSimulator({"--control", "--fault", "stall:write:data:2", "bad"});
    ASSERT_TRUE(station.WaitFor("log red append Burn failed.")) << rig.Transcript();
    std::string doubt;
    ASSERT_TRUE(station.WaitFor("log red append The burn failed after the values", &doubt));
    EXPECT_THAT(doubt, HasSubstr("SN:SN000002"));
  }  // the faulty simulator ends: its unit leaves
  station.Send("read-mode");
  ASSERT_TRUE(station.Sync());
  {
    auto again = rig.StartSimulator({"--control", "first"});
    std::string read;
    ASSERT_TRUE(station.WaitFor("log green replace Read complete:\\n", &read)) << rig.Transcript();
    EXPECT_THAT(read, HasSubstr("SN:SN000001"));
    again->Command("unplug first");
    ASSERT_TRUE(again->WaitFor("unplugged first"));
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  // At start: the line left out with its reason, and the other mode's items.
  std::string said;
  for (const std::string& line : station.lines()) said += line + "\n";
  EXPECT_THAT(said, HasSubstr("velkids.ini, line 9,\\r\\ncannot be read whole"));
  EXPECT_THAT(said, HasSubstr("\\r\\nbt=BT,bt.txt,text,serials.ids,0\\r\\nthe kind \"text\""));
  EXPECT_THAT(said, HasSubstr("The items of the [auto] section"));
  EXPECT_THAT(NotAscii(station.lines()), ::testing::IsEmpty()) << rig.Transcript();
}

}  // namespace
}  // namespace velk::test
