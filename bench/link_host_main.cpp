// velk-bench-linkhost SIMDIR IMAGE [--read-back]: the floor under the
// station's cycle per device. For every "plugged NAME" line on its input (velk-devsim's events,
// passed on) it does what a burn needs of the link and nothing else: opens
// the simulated device through eZub.so, greets it, sends IMAGE in 65536-byte
// transfers with its length at offset 1024 of the first, finishes, closes,
// and prints "burned NAME" (or "failed NAME CODE"). With --read-back every
// transfer is read back and compared after the writes, as a verified burn
// does. No discovery, no values, no image build, no settings.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "platform/paths.h"
#include "wire/usb_protocol.h"

namespace {

int BurnOne(const DeviceTransport* transport, const std::string& path,
            const std::vector<unsigned char>& image, bool readBack) {
  void* handle = nullptr;
  if (transport->Zub_Open(&handle, path.c_str()) != 0 || handle == nullptr) return -1;
  unsigned char greeting[32] = {};
  int r = velk::EZub_Dev_ShankeHand(transport, handle, greeting);
  for (std::size_t k = 0; r == 0 && k * velk::usb::kTransferSize < image.size(); ++k) {
    r = velk::EZub_Dev_Write(transport, handle, static_cast<std::uint32_t>(128 * k),
                             image.data() + k * velk::usb::kTransferSize);
  }
  std::vector<unsigned char> read(velk::usb::kTransferSize);
  for (std::size_t k = 0; readBack && r == 0 && k * velk::usb::kTransferSize < image.size(); ++k) {
    r = velk::EZub_Dev_Read(transport, handle, static_cast<std::uint32_t>(128 * k), read.data());
    if (r == 0 && std::memcmp(read.data(), image.data() + k * velk::usb::kTransferSize,
                              velk::usb::kTransferSize) != 0)
      r = -3;
  }
  unsigned char reply[velk::usb::kTextReplySize] = {};
  if (r == 0) r = velk::EZub_Dev_Finish(transport, handle, reply);
  if (r == 0 && !velk::usb::ReplyTextIs(reply, sizeof reply, velk::usb::kFinishReply)) r = -2;
  transport->Zub_Close(&handle);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool readBack = argc == 4 && std::strcmp(argv[3], "--read-back") == 0;
  if (argc != 3 && !readBack) {
    std::fprintf(stderr, "usage: velk-bench-linkhost SIMDIR IMAGE [--read-back]\n");
    return 2;
  }
  const std::string simDir = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<unsigned char> image(std::istreambuf_iterator<char>(in), {});
  const std::size_t chunk = velk::usb::kTransferSize;
  if (image.size() < 1028 || image.size() % chunk != 0) {
    std::fprintf(stderr, "velk-bench-linkhost: the image must be whole 65536-byte transfers\n");
    return 2;
  }
  const auto length = static_cast<std::uint32_t>(image.size());
  for (int i = 0; i < 4; ++i)
    image[1024 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));

  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  const auto* transport = static_cast<const DeviceTransport*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  if (transport == nullptr) {
    std::fprintf(stderr, "velk-bench-linkhost: eZub.so cannot be loaded\n");
    return 1;
  }
  const std::string plugged = "plugged ";
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind(plugged, 0) != 0) continue;
    const std::string name = line.substr(plugged.size());
    const int r = BurnOne(transport, "sim:" + simDir + "/" + name + ".sock", image, readBack);
    if (r == 0) {
      std::printf("burned %s\n", name.c_str());
    } else {
      std::printf("failed %s %d\n", name.c_str(), r);
    }
    std::fflush(stdout);
  }
  return 0;
}
