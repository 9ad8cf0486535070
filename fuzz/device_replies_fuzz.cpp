// Device replies are untrusted: whatever a device sends back, in whatever
// amounts, the commands must end with a result and never read or write out
// of bounds. The input is played as the device: for every transfer one byte
// picks success or a transport error, and each receive takes its bytes from
// the input. The tail of the input also drives the device model with host
// transfers of arbitrary bytes.
//
// The seeds named model_* reach the model at once: their first seven bytes
// fail the five commands at their command blocks (a 7 for each send, the
// read and the write taking a sector byte first), and what follows is a
// host's session with the device (greeting, a write read back, the flag,
// the finish, and transfers out of step).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/device_control.h"
#include "platform/debug_out.h"
#include "sim/device_model.h"
#include "sim/private_area.h"
#include "wire/usb_protocol.h"

namespace {

struct Feed {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

Feed* g_feed = nullptr;

std::int32_t Result() { return (g_feed->Byte() & 7) == 7 ? ZUB_ERROR_IO : 0; }

std::int32_t Open(void**, const char*) { return ZUB_ERROR_UNSUPPORTED; }
std::int32_t Close(void** handle) {
  *handle = nullptr;
  return 0;
}
std::int32_t Reserved(void**) { return ZUB_ERROR_UNSUPPORTED; }
std::int32_t Send(void**, const void*, std::uint32_t length, std::uint32_t* transferred) {
  *transferred = length;
  return Result();
}
std::int32_t Recv(void**, void* destination, std::uint32_t length, std::uint32_t* transferred) {
  const std::int32_t r = Result();
  const std::size_t n = std::min<std::size_t>(length, g_feed->size - g_feed->at);
  std::memcpy(destination, g_feed->data + g_feed->at, n);
  g_feed->at += n;
  *transferred = static_cast<std::uint32_t>(n);
  return r;
}

const DeviceTransport kTransport = {Open, Close, Reserved, Send, Recv, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    plat::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  Feed feed{data, size};
  g_feed = &feed;
  void* device = &feed;
  unsigned char reply[68] = {};
  static std::vector<unsigned char> chunk(velk::usb::kTransferSize);
  velk::EZub_Dev_ShankeHand(&kTransport, device, reply);
  velk::EZub_Dev_SetFlag(&kTransport, device);
  velk::EZub_Dev_Finish(&kTransport, device, reply);
  velk::EZub_Dev_Read(&kTransport, device, feed.Byte(), chunk.data());
  velk::EZub_Dev_Write(&kTransport, device, feed.Byte(), chunk.data());

  // The model takes the rest as host transfers: a length byte, then bytes.
  velk::sim::MemoryArea area(2 * velk::usb::kTransferSize);
  velk::sim::DeviceModel model(area);
  while (feed.at < feed.size) {
    const std::uint8_t kind = feed.Byte();
    std::size_t length = feed.Byte();
    if (kind & 1) length = velk::usb::kTransferSize;  // a whole sector transfer now and then
    if (kind & 2) {
      std::size_t produced = 0;
      model.In(chunk.data(), std::min<std::size_t>(length, chunk.size()), produced);
    } else {
      const std::size_t n = std::min(length, feed.size - feed.at);
      std::vector<std::uint8_t> out(data + feed.at, data + feed.at + n);
      feed.at += n;
      model.Out(out.data(), out.size());
    }
  }
  g_feed = nullptr;
  return 0;
}
