// The burn record through the real station: VelkSN --headless burning
// simulated devices from velk-devsim, killed in the middle of a burn and
// started again, refusing a value it burned before, burning a voided value
// again, and refusing to seal a device that stored a wrong byte.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "journal_test_util.h"
#include "station_process.h"
#include "tests/support/headless_lines.h"
#include "tests/support/simulated_device.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

using ::testing::HasSubstr;
using velk::test::SimulatedDevice;
using velk::test::StationProcess;

class StationRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(simDir_);
    // The list file sample under automatic operation: an arriving device
    // is burned at once.
    station_.CopyExample("list-file");
    std::string ini = station_.Read("velkids.ini");
    ini.replace(ini.find("autoop=0"), 8, "autoop=1");
    station_.Write("velkids.ini", ini);
  }
  // Starts the station watching the test's simulator folder; waits until it
  // is ready unless told not to (what it logs at start-up comes first).
  bool Start(const std::vector<std::string>& env = {}, bool waitReady = true) {
    warnings_.clear();
    std::vector<std::string> all = {"VELKSN_SIM_DIR=" + simDir_};
    all.insert(all.end(), env.begin(), env.end());
    return station_.Start({"--headless", "--simulate"}, all) &&
           (!waitReady || station_.WaitForReady(&warnings_));
  }
  void Close() {
    station_.Send("close");
    EXPECT_EQ(station_.Wait(), 0);
  }
  std::unique_ptr<SimulatedDevice> Plug(std::vector<std::string> args = {}) {
    auto device = std::make_unique<SimulatedDevice>(simDir_, std::move(args));
    EXPECT_TRUE(device->plugged());
    return device;
  }
  // Plugs a good device and waits for its burn's summary.
  void BurnOne(const std::string& serial) {
    auto device = Plug();
    std::string summary;
    ASSERT_TRUE(station_.WaitFor("log green replace 烧写完成:", &summary));
    EXPECT_THAT(summary, HasSubstr("SN:" + serial));
    EXPECT_TRUE(device->sim().WaitFor("unplugged velk0"));
  }
  std::vector<BurnAttempt> Attempts() {
    auto journal = OpenJournal(station_.File("velkjournal.db"));
    return journal != nullptr ? All(*journal) : std::vector<BurnAttempt>{};
  }
  // Runs VelkSN with a journal tool's arguments; its exit status.
  int Tool(const std::vector<std::string>& args) {
    if (!station_.Start(args, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})) return -1;
    station_.CloseInput();
    return station_.Wait(15000);
  }

  std::vector<std::string> warnings_;  // start-up warning boxes, acknowledged
  TempDir simRoot_;
  std::string simDir_ = simRoot_.path() + "/sim";
  StationProcess station_;
};

// Killed after the first write command reached the device and before the
// burn completed: started again, the station puts the attempt in doubt,
// says so in red with the device path, moves the lists past its values and
// saves them, and the next device gets the next values.
TEST_F(StationRecordTest, AStationKilledInTheMiddleOfABurnNeverOffersItsValuesAgain) {
  // The device stops answering at its second write, so the station waits
  // there, the first write stored, until it is killed.
  ASSERT_TRUE(Start({"VELKSN_TRANSFER_TIMEOUT_MS=60000"}));
  auto stuck = Plug({"--fault", "silent:write:data:2"});
  ASSERT_TRUE(station_.WaitFor(velk::test::kArrivedLine));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stuck->StoredLength() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(stuck->StoredLength(), 1048576u);
  station_.Signal(SIGKILL);
  station_.Wait();
  stuck->Unplug();
  const auto killed = Attempts();
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0].state, AttemptState::kReserved);

  // The log says it in red, and a warning box the operator acknowledges
  // says it again (the log is replaced at the next arrival).
  ASSERT_TRUE(Start());
  std::string doubt;
  for (const std::string& l : station_.lines()) {
    if (l.rfind("log red append 上次运行时开始于 ", 0) == 0) doubt = l;
  }
  ASSERT_EQ(warnings_.size(), 1u);
  for (const std::string& shown : {doubt, warnings_[0]}) {
    EXPECT_THAT(shown, HasSubstr("\\r\\nsim:" + simDir_ + "/velk0.sock\\r\\n"));
    EXPECT_THAT(shown, HasSubstr("\\r\\nSN:SN000001\\r\\n"));
    EXPECT_THAT(shown, HasSubstr("\\r\\nMAC:00:11:22:AA:BB:01\\r\\n"));
    EXPECT_THAT(shown, HasSubstr("--journal-void"));
  }
  const std::string ini = station_.Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("sn=SN,sn.txt,char,ids/serials-utf8.ids,1"));
  EXPECT_THAT(ini, HasSubstr("mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,1"));

  BurnOne("SN000002");
  Close();
  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].state, AttemptState::kInDoubt);
  EXPECT_FALSE(attempts[0].doubtTime.empty());
  EXPECT_EQ(attempts[1].state, AttemptState::kBurned);
  EXPECT_TRUE(attempts[1].verified);

  // A third start recovers nothing more, but its box still lists the
  // attempt in doubt until a supervisor settles it.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(station_.Sync());
  Close();
  EXPECT_EQ(std::count_if(station_.lines().begin(), station_.lines().end(),
                          [](const std::string& l) {
                            return l.find("上次运行时开始于") != std::string::npos;
                          }),
            1);  // the log line of the second start
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_THAT(warnings_[0], HasSubstr("烧写记录中有 1 次烧写待确认"));
  EXPECT_THAT(warnings_[0], HasSubstr("\\r\\nSN:SN000001\\r\\n"));
}

// The list loaded again from its start offers a serial already burned: the
// burn passes over it to the next free one and says so in red. Once that
// unit's burn is declared void, the serial burns again, and both records
// stay.
TEST_F(StationRecordTest, AListLoadedAgainBurnsPastWhatWasBurnedUntilItIsVoid) {
  ASSERT_TRUE(Start());
  BurnOne("SN000001");
  station_.Send("browse 1 ids/serials-utf8.ids");
  ASSERT_TRUE(station_.Sync());
  {
    auto device = Plug();
    std::string summary;
    ASSERT_TRUE(station_.WaitFor("log green replace 烧写完成:", &summary));
    EXPECT_THAT(summary, HasSubstr("SN:SN000002"));
    std::string skipped;
    ASSERT_TRUE(station_.WaitFor("log red append ", &skipped));
    EXPECT_THAT(skipped, HasSubstr("以下数据在烧写记录中已被使用"));
    EXPECT_THAT(skipped, HasSubstr("\\r\\nSN:SN000001"));
    EXPECT_TRUE(device->sim().WaitFor("unplugged velk0"));
  }
  Close();

  EXPECT_EQ(Tool({"--journal-void", "SN000001", "--reason", "unit scrapped"}), 0);
  ASSERT_TRUE(Start());
  station_.Send("browse 1 ids/serials-utf8.ids");
  ASSERT_TRUE(station_.Sync());
  BurnOne("SN000001");
  Close();
  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[0].state, AttemptState::kVoid);
  EXPECT_EQ(attempts[0].voidReason, "unit scrapped");
  EXPECT_EQ(attempts[0].items[0].value, "SN000001");
  EXPECT_EQ(attempts[1].items[0].value, "SN000002");
  EXPECT_EQ(attempts[2].state, AttemptState::kBurned);
  EXPECT_EQ(attempts[2].items[0].value, "SN000001");
  EXPECT_EQ(attempts[2].items[1].value, "00:11:22:AA:BB:03");
}

// A device that stores one byte wrong is caught by the read-back before
// the flag: neither flagged nor finished. The unit was written, so its
// values are in doubt and never go to another: the next device gets the
// next ones.
TEST_F(StationRecordTest, ADeviceThatStoresAWrongByteIsNotSealedAndKeepsItsValues) {
  std::string ini = station_.Read("velkids.ini");
  ini.replace(ini.find("BurnFlag=0"), 10, "BurnFlag=2");
  station_.Write("velkids.ini", ini);
  ASSERT_TRUE(Start());
  {
    auto device = Plug({"--fault", "corrupt:write:data:3"});
    ASSERT_TRUE(station_.WaitFor("log red replace 校验失败: 设备在扇区 264 "));
    ASSERT_TRUE(station_.WaitFor("log red append 烧写失败."));
    ASSERT_TRUE(station_.WaitFor("log red append 原因：设备存储的数据与写入的不同"));
    std::string doubt;
    ASSERT_TRUE(station_.WaitFor("log red append ", &doubt));
    EXPECT_THAT(doubt, HasSubstr("\\r\\nsim:" + simDir_ + "/velk0.sock\\r\\nSN:SN000001"));
    EXPECT_FALSE(device->Flagged());
    EXPECT_FALSE(device->sim().WaitFor("unplugged velk0", 300));  // never finished
    device->Unplug();
  }
  BurnOne("SN000002");
  Close();
  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].state, AttemptState::kInDoubt);
  EXPECT_FALSE(attempts[0].verified);
  EXPECT_EQ(attempts[0].resultText, "verify: sector 264 differs");
  EXPECT_EQ(attempts[1].state, AttemptState::kBurned);
  EXPECT_TRUE(attempts[1].verified);
}

}  // namespace
}  // namespace velk::record::test
