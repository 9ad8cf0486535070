// The image's layout on the device: what the burn sends for images of every
// shape, and which chunks the read-back fetches for every stored length,
// against the device model.
#include "workflow/image_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "tests/workflow/workflow_fixture.h"
#include "workflow/read_back.h"

namespace velk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

std::uint32_t LengthIn(const Bytes& transfer) { return usb::Load32(transfer.data() + 1024); }

class ImageTransferTest : public WorkflowTest {
 protected:
  // Sends an image of the given bytes; returns the writes the device got.
  // The image is sent from its file and from memory, which must give the
  // same writes.
  std::vector<Exchange> Send(const Bytes& image) {
    const std::string path = WriteFile("tmp.data", std::string(image.begin(), image.end()));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    auto buffer = std::make_unique<TransferBuffer>();
    std::uint32_t sector = 0;
    EXPECT_EQ(
        SendImageFile(station.device.transport, station.device.current, file, *buffer, sector), 0);
    std::fclose(file);
    const auto fromFile = recorder().Of(usb::SubCommand::kWrite);
    recorder().exchanges.clear();
    EXPECT_EQ(
        SendImageBytes(station.device.transport, station.device.current, image, *buffer, sector),
        0);
    const auto fromMemory = recorder().Of(usb::SubCommand::kWrite);
    EXPECT_EQ(fromMemory.size(), fromFile.size());
    for (std::size_t i = 0; i < fromFile.size() && i < fromMemory.size(); ++i) {
      EXPECT_EQ(fromMemory[i].sector, fromFile[i].sector);
      EXPECT_EQ(fromMemory[i].data, fromFile[i].data);
    }
    return fromMemory;
  }
};

TEST_F(ImageTransferTest, TheBurnsTransferLayout) {
  AttachModel();
  {
    SCOPED_TRACE("131072 bytes: two transfers, the length in the first");
    const Bytes image = Pattern(131072);
    const auto writes = Send(image);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].sector, 0u);
    EXPECT_EQ(writes[1].sector, 128u);
    EXPECT_EQ(LengthIn(writes[0].data), 131072u);
    Bytes first = Slice(image, 0, 65536);
    usb::Store32(first.data() + 1024, 131072);
    EXPECT_EQ(writes[0].data, first);
    EXPECT_EQ(writes[1].data, Slice(image, 65536, 65536));
    // The device holds what was sent.
    EXPECT_EQ(Slice(model().area.bytes(), 65536, 65536), writes[1].data);
  }
  recorder().exchanges.clear();
  {
    SCOPED_TRACE("100000 bytes: the last transfer is whole, its tail left over");
    const Bytes image = Pattern(100000);
    const auto writes = Send(image);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].sector, 0u);
    EXPECT_EQ(writes[1].sector, 128u);
    EXPECT_EQ(LengthIn(writes[0].data), 100000u);
    Bytes second = Slice(image, 65536, 34464);
    const Bytes tail = Slice(writes[0].data, 34464, 65536 - 34464);
    second.insert(second.end(), tail.begin(), tail.end());
    EXPECT_EQ(writes[1].data, second);
  }
  recorder().exchanges.clear();
  {
    SCOPED_TRACE("40000 bytes: the same buffer twice, at sectors 0 and 128");
    const Bytes image = Pattern(40000);
    const auto writes = Send(image);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].sector, 0u);
    EXPECT_EQ(writes[1].sector, 128u);
    Bytes expected = image;
    expected.resize(65536, 0);
    usb::Store32(expected.data() + 1024, 40000);
    EXPECT_EQ(writes[0].data, expected);
    EXPECT_EQ(writes[1].data, expected);
  }
  recorder().exchanges.clear();
  {
    SCOPED_TRACE("65536 bytes: one transfer");
    const auto writes = Send(Pattern(65536));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(LengthIn(writes[0].data), 65536u);
  }
  recorder().exchanges.clear();
  {
    SCOPED_TRACE("an empty image: one transfer of zeros");
    const auto writes = Send(Bytes{});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].sector, 0u);
    EXPECT_EQ(writes[0].data, Bytes(65536, 0));
  }
}

TEST_F(ImageTransferTest, AFailedWriteEndsTheTransferAndNamesItsSector) {
  AttachModel(1024 * 1024, {FaultOf("stall:write:data:3")});
  const std::string path = WriteFile("tmp.data", std::string(5 * 65536, 'x'));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  auto buffer = std::make_unique<TransferBuffer>();
  std::uint32_t sector = 0;
  EXPECT_EQ(SendImageFile(station.device.transport, station.device.current, file, *buffer, sector),
            ZUB_ERROR_STALL);
  std::fclose(file);
  EXPECT_EQ(sector, 256u);
  EXPECT_EQ(recorder().Sectors(usb::SubCommand::kWrite), (std::vector<std::uint32_t>{0, 128, 256}));
}

// Verification reads back every transfer that was sent, at the same
// sectors, and compares all 65536 bytes of each with what was sent: a byte
// changed anywhere in them, the length and a partial transfer's left-over
// tail included, is named by its sector.
TEST_F(ImageTransferTest, VerificationComparesEveryByteSent) {
  struct Case {
    const char* what;
    std::size_t imageSize;
    std::uint64_t changed;  // offset in the area; 0: nothing changed
    std::uint32_t sector;   // the first differing sector reported
  } cases[] = {
      {"131072 bytes as sent", 131072, 0, 0},
      {"100000 bytes as sent", 100000, 0, 0},
      {"40000 bytes as sent", 40000, 0, 0},
      {"an empty image as sent", 0, 0, 0},
      {"the stored length", 131072, 1025, 2},
      {"the last sector", 131072, 131071, 255},
      {"a partial transfer's left-over tail", 100000, 65536 + 34464 + 10, 128 + 67},
      {"the tail of an image shorter than a transfer", 40000, 65536 + 65000, 128 + 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttachModel();
    const auto writes = Send(Pattern(c.imageSize));
    if (c.changed != 0) {
      const std::uint8_t wrong = static_cast<std::uint8_t>(model().area.bytes()[c.changed] ^ 0x40);
      model().area.Write(c.changed, &wrong, 1);
    }
    recorder().exchanges.clear();
    std::FILE* file = std::fopen(PathOf("tmp.data").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    auto sent = std::make_unique<TransferBuffer>();
    auto read = std::make_unique<TransferBuffer>();
    VerifyFailure failure;
    const std::int32_t r = VerifyImageFile(station.device.transport, station.device.current, file,
                                           *sent, *read, failure);
    std::fclose(file);
    if (c.changed == 0) {
      EXPECT_EQ(r, 0);
      std::vector<std::uint32_t> sectors;
      for (const Exchange& w : writes) sectors.push_back(w.sector);
      EXPECT_EQ(recorder().Sectors(usb::SubCommand::kRead), sectors);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(failure.sector, c.sector);
      EXPECT_EQ(failure.result, 0);
    }
  }
}

TEST_F(ImageTransferTest, VerificationStopsAtAReadThatFails) {
  AttachModel(1024 * 1024, {FaultOf("status:read:status:3")});
  Send(Pattern(5 * 65536));
  recorder().exchanges.clear();
  std::FILE* file = std::fopen(PathOf("tmp.data").c_str(), "rb");
  auto sent = std::make_unique<TransferBuffer>();
  auto read = std::make_unique<TransferBuffer>();
  VerifyFailure failure;
  EXPECT_EQ(VerifyImageFile(station.device.transport, station.device.current, file, *sent, *read,
                            failure),
            kReadBadStatus);
  std::fclose(file);
  EXPECT_EQ(failure.sector, 256u);
  EXPECT_EQ(failure.result, kReadBadStatus);
  EXPECT_EQ(recorder().Sectors(usb::SubCommand::kRead), (std::vector<std::uint32_t>{0, 128, 256}));
}

TEST_F(ImageTransferTest, TheReadBackFetchesTheChunksTheStoredLengthAsksFor) {
  std::vector<std::uint32_t> all;
  for (std::uint32_t k = 0; k < 16; ++k) all.push_back(128 * k);
  struct Case {
    std::uint32_t stored;
    std::vector<std::uint32_t> sectors;
    std::size_t fileSize;
  } cases[] = {
      {0, all, 1048576},  // no length: 1 MiB
      {40000, {0, 128}, 131072},
      {65536, {0}, 65536},
      {100000, {0, 128}, 131072},
      {131072, {0, 128}, 131072},
      {1048576, all, 1048576},
      {1048577, all, 1048576},  // more than 1 MiB: never more than 16 chunks
      {0xFFFFFFFFu, all, 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AttachModel(2 * 1024 * 1024);
    const Bytes content = Pattern(2 * 1024 * 1024);
    model().area.Write(0, content.data(), content.size());
    std::uint8_t length[4];
    usb::Store32(length, c.stored);
    model().area.Write(1024, length, 4);
    station.calls.clear();
    EXPECT_EQ(ReadDevice(station), kReadOk);  // an empty read list: the header only
    EXPECT_EQ(recorder().Sectors(usb::SubCommand::kRead), c.sectors);
    const std::string image = ReadFile("tmp.data");
    ASSERT_EQ(image.size(), c.fileSize);
    EXPECT_TRUE(
        std::equal(image.begin(), image.end(), model().area.bytes().begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_EQ(LogCalls(), std::vector<std::string>{"green|clear|读取成功:\r\n"});
    EXPECT_NE(station.device.current, nullptr);  // the device stays connected
  }
}

TEST_F(ImageTransferTest, ReadFailuresOfEveryChunk) {
  struct Case {
    std::uint32_t stored;
    const char* fault;  // null: no device handle
    int code;
    std::vector<std::string> log;
  } cases[] = {
      {131072,
       "status:read",
       kReadChunk0Failed,
       {"text|append|Read Error 307", "red|clear|读取失败. 返回:1705"}},
      {131072,
       nullptr,
       kReadChunk0Failed,
       {"text|append|Read Error 250", "red|clear|读取失败. 返回:1705"}},
      {196608,
       "signature:read:status:2",
       kReadChunkFailed,
       {"text|append|Read Error . Index = 1 , Sec Pos = 128 , Error Line 307\r\n",
        "red|clear|读取失败. 返回:1740"}},
      {40000, "stall:read:data:2", kReadLastChunkFailed, {"red|clear|读取失败. 返回:1750"}},
      {100000, "status:read:status:2", kReadLastChunkFailed, {"red|clear|读取失败. 返回:1750"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    AttachModel();
    std::uint8_t length[4];
    usb::Store32(length, c.stored);
    model().area.Write(1024, length, 4);
    if (c.fault != nullptr) ReplugModel({FaultOf(c.fault)});
    void* held = station.device.current;
    if (c.fault == nullptr) station.device.current = nullptr;
    station.calls.clear();
    EXPECT_EQ(ReadDevice(station), c.code);
    EXPECT_EQ(LogCalls(), c.log);
    station.device.current = held;
  }
  // Without a transport nothing is read and nothing stale is written.
  station.device.transport = nullptr;
  station.calls.clear();
  EXPECT_EQ(ReadDevice(station), kReadChunk0Failed);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{"red|clear|读取失败. 返回:1705"});
  EXPECT_EQ(ReadFile("tmp.data"), "");
  station.device.transport = Recorder::Table();
}

}  // namespace
}  // namespace velk::test
