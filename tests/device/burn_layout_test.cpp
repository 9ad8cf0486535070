// The layout the burn and the read-back rely on, through the real layers:
// Dskap formats the image, CZadFatFsop and imgweld build it with the item
// files, eZub carries it to a simulated device in 65536-byte transfers with
// the image length at offset 1024 of the first and brings it back, and
// Dskap reads the items out of what came back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "devsim_process.h"
#include "image/fsop_fun.h"
#include "image/zad_fsop.h"
#include "platform/paths.h"
#include "tests/image/test_util.h"
#include "tests/support/temp_dir.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using test::DevSim;
using Chunk = std::vector<unsigned char>;

constexpr std::uint32_t kChunk = usb::kTransferSize;
// The read-back never reads more than this much of a device.
constexpr std::uint32_t kReadBackLimit = 1048576;

// The item files the station stages, by path inside the image.
struct Item {
  const char* path;
  std::string value;
};
// One item is large and never repeats a transfer's content, so that the
// image fills more than the first transfer and a transfer at a wrong
// sector shows.
std::string LongValue() {
  std::string value(80000, '\0');
  for (std::size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<char>((i * 131 + (i >> 9)) % 251);
  return value;
}
const std::vector<Item>& Items() {
  static const std::vector<Item> items = {
      {"SN.TXT", "SN00012345"},
      {"MAC/MAC.TXT", "00:11:22:33:44:55"},
      {"短码.txt", "短码-0042"},
      {"LONG.BIN", LongValue()},
  };
  return items;
}

std::uint64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::uint64_t>(in.tellg()) : 0;
}

// A device's private-area size and the size the image is formatted at: the
// burn formats at the private-area size; a smaller image shows the final
// partial transfer.
struct Layout {
  std::uint32_t area;
  std::uint32_t image;
};
void PrintTo(const Layout& layout, std::ostream* os) {
  *os << "area " << layout.area << ", image " << layout.image;
}

class BurnLayoutTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    // The manager loads from the build's program folder; the libraries and
    // imgweld from a program folder of the test's own, since the builder is
    // given a file beside itself.
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    ASSERT_NE(LoadPluginCenter(), nullptr);
    program_ = dir_.File("program");
    imagetest::MakeDirs(program_);
    for (const char* name : {"Dskap.so", "Dskap_ex.so", "eZub.so", "imgweld"}) {
      ASSERT_EQ(symlink((std::string(VELKSN_PROGRAM_DIR) + "/" + name).c_str(),
                        (program_ + "/" + name).c_str()),
                0);
    }
    plat::SetProgramFolderForTesting(program_);
    fsop_ = static_cast<const FSOpFun*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_DSKAP, "Dskap"));
    transport_ = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    ASSERT_NE(fsop_, nullptr);
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    if (device_ != nullptr) transport_->Zub_Close(&device_);
    plat::SetProgramFolderForTesting("");
  }

  // An empty volume of size bytes, formatted the way the burn does, then
  // built with the item files through CZadFatFsop and imgweld.
  void BuildImage(const std::string& image, std::uint32_t size) {
    std::remove(image.c_str());
    const VelkVolume volume = fsop_->OpenVolume(image.c_str());
    ASSERT_NE(volume, 0u);
    ASSERT_EQ(fsop_->FormatVolume(volume, 1, size, "DIREROD"), 0);
    fsop_->CloseVolume(volume);
    const std::string work = dir_.File("privatedata");
    imagetest::MakeDirs(work + "/MAC");
    for (const Item& item : Items()) imagetest::WriteFile(work + "/" + item.path, item.value);
    CZadFatFsop builder;
    ASSERT_EQ(builder.OpenImage(image.c_str(), work.c_str(), static_cast<int>(size)), 0);
    ASSERT_EQ(builder.BuildImage(""), 0);
  }

  // Sends the image: transfer k carries bytes 65536k.. at sector 128k, the
  // first one with the image length at offset 1024; a final partial
  // transfer is still 65536 bytes, what is left of the image over what the
  // buffer held before.
  void SendImage(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    ASSERT_TRUE(in);
    const auto length = static_cast<std::uint32_t>(FileSize(image));
    const std::uint32_t whole = length / kChunk;
    const std::uint32_t rest = length % kChunk;
    Chunk buffer(kChunk, 0);
    in.read(reinterpret_cast<char*>(buffer.data()), kChunk);
    usb::Store32(buffer.data() + usb::kImageLengthOffset, length);
    ASSERT_EQ(EZub_Dev_Write(transport_, device_, 0, buffer.data()), 0);
    for (std::uint32_t k = 1; k < whole; ++k) {
      in.read(reinterpret_cast<char*>(buffer.data()), kChunk);
      ASSERT_EQ(EZub_Dev_Write(transport_, device_, usb::kSectorsPerTransfer * k, buffer.data()), 0)
          << k;
    }
    if (rest != 0) {
      if (whole != 0) in.read(reinterpret_cast<char*>(buffer.data()), rest);
      const std::uint32_t at = whole != 0 ? whole : 1;
      ASSERT_EQ(EZub_Dev_Write(transport_, device_, usb::kSectorsPerTransfer * at, buffer.data()),
                0);
    }
  }

  // Reads the image back into path the way the read-back does: the length
  // from offset 1024 of chunk 0 (0 or more than 1 MiB reads 1 MiB), whole
  // chunks, and a final partial one whole.
  void ReadBack(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Chunk chunk(kChunk);
    ASSERT_EQ(EZub_Dev_Read(transport_, device_, 0, chunk.data()), 0);
    std::uint32_t length = usb::Load32(chunk.data() + usb::kImageLengthOffset);
    if (length == 0 || length > kReadBackLimit) length = kReadBackLimit;
    const std::uint32_t whole = length / kChunk;
    out.write(reinterpret_cast<const char*>(chunk.data()), kChunk);
    for (std::uint32_t k = 1; k < whole; ++k) {
      ASSERT_EQ(EZub_Dev_Read(transport_, device_, usb::kSectorsPerTransfer * k, chunk.data()), 0)
          << k;
      out.write(reinterpret_cast<const char*>(chunk.data()), kChunk);
    }
    if (length % kChunk != 0) {
      const std::uint32_t at = whole != 0 ? whole : 1;
      ASSERT_EQ(EZub_Dev_Read(transport_, device_, usb::kSectorsPerTransfer * at, chunk.data()), 0);
      out.write(reinterpret_cast<const char*>(chunk.data()), kChunk);
    }
    ASSERT_TRUE(out.flush());
  }

  // The item's file read out of the image through Dskap, the way the
  // read-back takes it out.
  std::string ReadItem(VelkVolume volume, const char* path) {
    VelkSecurityAttributes security{};
    const VelkFile file = fsop_->OpenFile(volume, path, VELK_ACCESS_READ, VELK_SHARE_READ_WRITE,
                                          &security, VELK_OPEN_EXISTING, VELK_ATTRIBUTE_NORMAL, 0);
    if (file == 0 || file == VELK_INVALID_FILE) return "<cannot open>";
    const std::uint32_t length = fsop_->SeekFile(volume, file, 0, nullptr, VELK_SEEK_END);
    fsop_->SeekFile(volume, file, 0, nullptr, VELK_SEEK_BEGIN);
    std::string value(length == VELK_INVALID_POSITION ? 0 : length, '\0');
    const std::int32_t got =
        fsop_->ReadFile(volume, file, value.data(), static_cast<std::uint32_t>(value.size()));
    fsop_->CloseFile(volume, file);
    if (got < 0) return "<cannot read>";
    value.resize(static_cast<std::size_t>(got));
    return value;
  }

  TempDir dir_;
  std::string program_;
  const FSOpFun* fsop_ = nullptr;
  const DeviceTransport* transport_ = nullptr;
  void* device_ = nullptr;
};

TEST_P(BurnLayoutTest, TheImageGoesToTheDeviceAndItsItemsComeBack) {
  const std::uint32_t size = GetParam().area;
  DevSim sim({"--size", std::to_string(size)});
  ASSERT_TRUE(sim.WaitFor("plugged velk0"));
  ASSERT_EQ(transport_->Zub_Open(&device_, sim.PathOf("velk0").c_str()), 0);
  unsigned char reply[usb::kHandshakeReplySize] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport_, device_, reply), 0);
  ASSERT_EQ(usb::Load32(reply + usb::kReplyPrivateSize), size);

  const std::string image = dir_.File("tmp.data");
  BuildImage(image, GetParam().image);
  if (HasFatalFailure()) return;
  const std::uint64_t length = FileSize(image);
  ASSERT_EQ(length, GetParam().image);
  SendImage(image);
  if (HasFatalFailure()) return;

  // On the device: the image from sector 0, its length at offset 1024.
  std::string expected = imagetest::ReadFile(image);
  usb::Store32(reinterpret_cast<std::uint8_t*>(expected.data()) + usb::kImageLengthOffset,
               static_cast<std::uint32_t>(length));
  const std::string area = imagetest::ReadFile(sim.folder() + "/velk0.area");
  ASSERT_EQ(area.size(), size);
  EXPECT_TRUE(area.compare(0, expected.size(), expected) == 0);
  // After a final partial transfer the rest of its 65536 bytes is what the
  // transfer before it left in the buffer.
  if (const std::size_t rest = length % kChunk; rest != 0 && length > kChunk) {
    const std::size_t before = (length / kChunk - 1) * kChunk;
    EXPECT_EQ(area.compare(length, kChunk - rest, expected, before + rest, kChunk - rest), 0);
  }

  const std::string back = dir_.File("back.data");
  ReadBack(back);
  if (HasFatalFailure()) return;
  const std::uint64_t readLength = std::min<std::uint64_t>(length, kReadBackLimit);
  EXPECT_EQ(FileSize(back), (readLength + kChunk - 1) / kChunk * kChunk);
  EXPECT_EQ(imagetest::ReadFile(back).compare(0, readLength, expected, 0, readLength), 0);
  if (length <= kReadBackLimit) {
    // The length in the boot area's spare bytes troubles no peer.
    EXPECT_EQ(imagetest::FsckProblems(back), "");
  }

  const VelkVolume volume = fsop_->OpenVolume(back.c_str());
  ASSERT_NE(volume, 0u);
  for (const Item& item : Items()) EXPECT_EQ(ReadItem(volume, item.path), item.value) << item.path;
  fsop_->CloseVolume(volume);
}

INSTANTIATE_TEST_SUITE_P(PrivateAreaSizes, BurnLayoutTest,
                         ::testing::Values(Layout{196608, 196608}, Layout{1048576, 1048576},
                                           Layout{64 << 20, 64 << 20}, Layout{196608, 130560}),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                           return "Area" + std::to_string(layout.param.area) + "Image" +
                                  std::to_string(layout.param.image);
                         });

}  // namespace
}  // namespace velk
