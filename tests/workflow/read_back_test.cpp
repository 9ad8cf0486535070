// The read-back of an image the peers built (mkfs.fat and mcopy): every
// item's value, the limits of the value field, the failures, and the volume
// closed on every path.
#include "workflow/read_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/image/test_util.h"
#include "tests/workflow/workflow_fixture.h"

namespace velk::test {
namespace {

using usb::SubCommand;

// The file-system library with its volume openings and closings counted.
const FSOpFun* g_real = nullptr;
int g_opened = 0;
int g_closed = 0;
VelkVolume CountedOpen(const char* path) {
  const VelkVolume v = g_real->OpenVolume(path);
  if (v != 0) ++g_opened;
  return v;
}
std::int32_t CountedClose(VelkVolume v) {
  const std::int32_t r = g_real->CloseVolume(v);
  if (r == 0) ++g_closed;
  return r;
}
const FSOpFun* CountingLibrary(const FSOpFun* real) {
  g_real = real;
  static FSOpFun table;
  table = *real;
  table.OpenVolume = CountedOpen;
  table.CloseVolume = CountedClose;
  return &table;
}

class ReadBackTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    station.fs = CountingLibrary(station.fs);
    g_opened = g_closed = 0;
    LoadConfig(
        "[option]\r\nmode=1\r\npath=\\id\\\r\n[scan]\r\n"
        "a=SN,sn.txt,char,\r\nb=LONG,long.txt,char,\r\nc=ZERO,zero.txt,char,\r\nd=名称,中文.txt,"
        "char,\r\n");
  }

  // Puts a 1 MiB image built by mkfs.fat and mcopy from files (name ->
  // content, under \id\) on a device, with its length where the burn
  // stores it.
  void DeviceWithPeerImage(const std::vector<std::pair<std::string, std::string>>& files,
                           std::vector<sim::Fault> faults = {}) {
    const std::string image = PathOf("peer.img");
    std::filesystem::remove(image);
    std::filesystem::create_directories(PathOf("peer/id"));
    for (const auto& [name, content] : files) WriteFile("peer/id/" + name, content);
    // Four reserved sectors keep bytes 1024 to 1027 out of the FAT.
    ASSERT_EQ(imagetest::Shell("mkfs.fat -R 4 -C '" + image + "' 1024").exitCode, 0);
    ASSERT_EQ(
        imagetest::Shell("mcopy -s -i '" + image + "' '" + PathOf("peer/id") + "' ::/").exitCode,
        0);
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 1048576u);
    usb::Store32(bytes.data() + usb::kImageLengthOffset, static_cast<std::uint32_t>(bytes.size()));
    AttachModel(1048576);
    model().area.Write(0, bytes.data(), bytes.size());
    if (!faults.empty()) ReplugModel(std::move(faults));
  }

  std::vector<std::pair<std::string, std::string>> AllFiles() const {
    return {{"sn.txt", "SN001"},
            {"long.txt", std::string(258, 'a') + "中" + std::string(40, 'b')},
            {"zero.txt", std::string("ABCDE\0FGH", 9)},
            {"中文.txt", "值-1"}};
  }
};

TEST_F(ReadBackTest, ShowsEveryItemsValueInGreen) {
  DeviceWithPeerImage(AllFiles());
  EXPECT_EQ(ReadDevice(station), kReadOk);
  // The value field holds 259 bytes and never half a character; a zero
  // byte ends the value.
  const std::string longValue = std::string(258, 'a');
  EXPECT_EQ(LogCalls(), std::vector<std::string>{"green|clear|读取成功:\r\nSN:SN001\r\nLONG:" +
                                                 longValue + "\r\nZERO:ABCDE\r\n名称:值-1\r\n"});
  EXPECT_STREQ(station.config.readItems[1].value, longValue.c_str());
  EXPECT_EQ(ReadFile("readitem.txt"), "值-1");
  EXPECT_EQ(recorder().Of(SubCommand::kRead).size(), 16u);
  EXPECT_EQ(recorder().Of(SubCommand::kSetFlag).size(), 0u);
  EXPECT_NE(station.device.current, nullptr);
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(g_closed, 1);
}

TEST_F(ReadBackTest, AMissingItemEndsTheReadAndTheVolumeIsClosed) {
  for (ReadItem& item : station.config.readItems) plat::CopyBounded(item.value, "old");
  auto files = AllFiles();
  files.erase(files.begin() + 2);  // zero.txt
  DeviceWithPeerImage(files);
  EXPECT_EQ(ReadDevice(station), kReadItemNotExtracted);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{"red|clear|读取失败. 返回:1770"});
  EXPECT_STREQ(station.config.readItems[1].value, std::string(258, 'a').c_str());
  EXPECT_STREQ(station.config.readItems[3].value, "old");  // after the failure: untouched
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(g_closed, 1);

  // readitem.txt that cannot be written (a folder of that name).
  std::filesystem::create_directory(PathOf("readitem.txt"));
  station.calls.clear();
  EXPECT_EQ(ReadDevice(station), kReadItemNotExtracted);
  EXPECT_EQ(g_opened, 2);
  EXPECT_EQ(g_closed, 2);
}

TEST_F(ReadBackTest, TheNoReadFlagAfterARead) {
  struct Case {
    int noRead;
    const char* fault;
    std::size_t flags;  // set-flag commands sent
    bool flagged;
    std::vector<std::string> log;  // after the success text
  } cases[] = {
      {1, nullptr, 1, true, {}},
      {2, nullptr, 0, false, {}},  // the burn sets it; the read does not
      {0, nullptr, 0, false, {}},
      // The device took the flag but answered other text: the station must
      // say it failed.
      {1, "setflag-reply", 1, true, {"red|clear|设置标志位失败\n", "red|clear|读取失败. 返回:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noRead);
    std::vector<sim::Fault> faults;
    if (c.fault != nullptr) faults.push_back(FaultOf(c.fault));
    DeviceWithPeerImage(AllFiles(), faults);
    station.config.settings.noRead = c.noRead;
    station.calls.clear();
    EXPECT_EQ(ReadDevice(station), 0);
    std::vector<std::string> log = LogCalls();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("green|clear|读取成功:\r\n", 0), 0u);
    log.erase(log.begin());
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(recorder().Of(SubCommand::kSetFlag).size(), c.flags);
    EXPECT_EQ(model().area.noReadFlag(), c.flagged);
  }
}

TEST_F(ReadBackTest, ExtractItemFileFailures) {
  DeviceWithPeerImage(AllFiles());
  const std::string image = PathOf("peer.img");
  const VelkVolume volume = station.fs->OpenVolume(image.c_str());
  ASSERT_NE(volume, 0u);
  EXPECT_EQ(ExtractItemFile(station.fs, volume, PathOf("out").c_str(), "\\id\\long.txt"),
            kExtractOk);
  EXPECT_EQ(ReadFile("out"), AllFiles()[1].second);  // whole, bytes unchanged
  EXPECT_EQ(ExtractItemFile(station.fs, volume, PathOf("out").c_str(), "\\id\\missing.txt"),
            kExtractNotOpened);
  EXPECT_EQ(ExtractItemFile(station.fs, volume, PathOf("out").c_str(), "\\id"), kExtractNotOpened);
  EXPECT_EQ(ExtractItemFile(nullptr, volume, PathOf("out").c_str(), "\\id\\sn.txt"),
            kExtractNotOpened);
  EXPECT_EQ(ExtractItemFile(station.fs, volume, PathOf("lists").c_str(), "\\id\\sn.txt"),
            kExtractNotWritten);
  station.fs->CloseVolume(volume);
}

}  // namespace
}  // namespace velk::test
