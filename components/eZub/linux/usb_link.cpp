// The link to a real device through libusb: the device is found by bus
// number and address ("usb:BUS:ADDRESS"), its bulk-in and bulk-out
// endpoints are taken from the active configuration, and a bound kernel
// driver is detached for as long as the interface is claimed. What goes
// through the pipes is bulk_only_link's.
#include <libusb.h>

#include <cerrno>
#include <cstdlib>

#include "components/eZub/bulk_only_link.h"
#include "components/eZub/usb_pipes.h"
#include "device/transport_interface.h"

namespace ezub {

namespace {

PipeResult FromLibusb(int error) {
  switch (error) {
    case 0:
      return PipeResult::kOk;
    case LIBUSB_ERROR_TIMEOUT:
      return PipeResult::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
      return PipeResult::kNoDevice;
    case LIBUSB_ERROR_NOT_FOUND:
      return PipeResult::kNotFound;
    case LIBUSB_ERROR_ACCESS:
      return PipeResult::kAccess;
    case LIBUSB_ERROR_BUSY:
      return PipeResult::kBusy;
    case LIBUSB_ERROR_PIPE:
      return PipeResult::kStall;
    case LIBUSB_ERROR_OVERFLOW:
      return PipeResult::kOverflow;
    case LIBUSB_ERROR_INVALID_PARAM:
      return PipeResult::kInvalid;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return PipeResult::kUnsupported;
    default:
      return PipeResult::kIo;
  }
}

struct Endpoints {
  int interfaceNumber = -1;
  unsigned char in = 0;
  unsigned char out = 0;
  std::uint32_t inPacketSize = 512;  // wMaxPacketSize of the bulk-in endpoint
};

// The first interface (alternate setting 0) with a bulk-in and a bulk-out
// endpoint; interfaceNumber stays -1 when there is none.
Endpoints FindEndpoints(const libusb_config_descriptor& config) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& itf = config.interface[i];
    if (itf.num_altsetting < 1) continue;
    const libusb_interface_descriptor& alt = itf.altsetting[0];
    Endpoints found;
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = alt.endpoint[e];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
        if (found.in == 0) {
          found.in = ep.bEndpointAddress;
          const std::uint32_t size = ep.wMaxPacketSize & 0x7FFu;
          found.inPacketSize = size >= 8 ? size : 512;
        }
      } else if (found.out == 0) {
        found.out = ep.bEndpointAddress;
      }
    }
    if (found.in != 0 && found.out != 0) {
      found.interfaceNumber = alt.bInterfaceNumber;
      return found;
    }
  }
  return Endpoints{};
}

// Reads "BUS:ADDRESS", both decimal 1..255.
bool ParseLocation(const char* text, int& bus, int& address) {
  char* end = nullptr;
  errno = 0;
  const long b = std::strtol(text, &end, 10);
  if (end == text || *end != ':' || errno != 0 || b < 1 || b > 255) return false;
  const char* second = end + 1;
  const long a = std::strtol(second, &end, 10);
  if (end == second || *end != '\0' || errno != 0 || a < 1 || a > 255) return false;
  bus = static_cast<int>(b);
  address = static_cast<int>(a);
  return true;
}

// libusb's answers to the pipe calls of one claimed interface. Each link
// has its own libusb context, made at open and ended at close: devices are
// opened seldom, and a fresh context always sees the bus as it is now.
class LibusbPipes final : public UsbPipes {
 public:
  LibusbPipes(libusb_context* context, libusb_device_handle* handle, Endpoints endpoints)
      : context_(context), handle_(handle), endpoints_(endpoints) {}
  ~LibusbPipes() override {
    libusb_release_interface(handle_, endpoints_.interfaceNumber);
    libusb_close(handle_);
    libusb_exit(context_);
  }
  LibusbPipes(const LibusbPipes&) = delete;
  LibusbPipes& operator=(const LibusbPipes&) = delete;

  PipeResult Bulk(PipeDirection direction, std::uint8_t* data, std::uint32_t length,
                  std::uint32_t& got, int timeoutMs) override {
    int actual = 0;
    const int r = libusb_bulk_transfer(handle_, Endpoint(direction), data, static_cast<int>(length),
                                       &actual, static_cast<unsigned>(timeoutMs));
    got = actual > 0 ? static_cast<std::uint32_t>(actual) : 0;
    return FromLibusb(r);
  }

  PipeResult BulkOnlyReset(int timeoutMs) override {
    const int r = libusb_control_transfer(handle_, kClassToInterface, kBulkOnlyReset, 0,
                                          static_cast<std::uint16_t>(endpoints_.interfaceNumber),
                                          nullptr, 0, static_cast<unsigned>(timeoutMs));
    return r < 0 ? FromLibusb(r) : PipeResult::kOk;
  }

  PipeResult ClearHalt(PipeDirection direction) override {
    return FromLibusb(libusb_clear_halt(handle_, Endpoint(direction)));
  }

  PipeResult ResetPort() override { return FromLibusb(libusb_reset_device(handle_)); }

  std::uint32_t InPacketSize() const override { return endpoints_.inPacketSize; }

 private:
  unsigned char Endpoint(PipeDirection direction) const {
    return direction == PipeDirection::kIn ? endpoints_.in : endpoints_.out;
  }

  // Bulk-only transport's class request that resets the device's command
  // handling.
  static constexpr std::uint8_t kBulkOnlyReset = 0xFF;
  // Host to device, class request, to the interface.
  static constexpr std::uint8_t kClassToInterface = 0x21;

  libusb_context* context_;
  libusb_device_handle* handle_;
  Endpoints endpoints_;
};

}  // namespace

// libusb's open has no steps to tell apart: the device check on Linux
// reads the device node and udev instead.
std::unique_ptr<Link> OpenUsbLink(const char* location, std::int32_t& result, std::string*) {
  int bus = 0;
  int address = 0;
  if (!ParseLocation(location, bus, address)) {
    result = Fail(ZUB_ERROR_PATH, EINVAL);
    return nullptr;
  }
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) {
    result = Fail(ZUB_ERROR_IO, EIO);
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    libusb_exit(context);
    result = FromPipeResult(FromLibusb(static_cast<int>(count)));
    return nullptr;
  }
  libusb_device* device = nullptr;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) {
      device = list[i];
      break;
    }
  }
  result = Fail(ZUB_ERROR_NOT_FOUND, ENOENT);
  Endpoints endpoints;
  libusb_device_handle* handle = nullptr;
  if (device != nullptr) {
    libusb_config_descriptor* config = nullptr;
    int r = libusb_get_active_config_descriptor(device, &config);
    if (r == 0) {
      endpoints = FindEndpoints(*config);
      libusb_free_config_descriptor(config);
      r = endpoints.interfaceNumber < 0 ? LIBUSB_ERROR_NOT_FOUND : libusb_open(device, &handle);
    }
    if (r == 0) {
      // Not every platform can detach a driver; the claim tells.
      libusb_set_auto_detach_kernel_driver(handle, 1);
      r = libusb_claim_interface(handle, endpoints.interfaceNumber);
      if (r != 0) {
        libusb_close(handle);
        handle = nullptr;
      }
    }
    result = r == 0 ? ZUB_OK : FromPipeResult(FromLibusb(r));
  }
  libusb_free_device_list(list, 1);
  if (handle == nullptr) {
    const int saved = errno;
    libusb_exit(context);
    errno = saved;
    return nullptr;
  }
  return MakeBulkOnlyLink(std::make_unique<LibusbPipes>(context, handle, endpoints),
                          UsbCommandTimeouts());
}

}  // namespace ezub
