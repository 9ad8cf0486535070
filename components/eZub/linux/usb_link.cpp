// The link to a real device through libusb: the device is found by bus
// number and address ("usb:BUS:ADDRESS"), its bulk-in and bulk-out
// endpoints are taken from the active configuration, a bound kernel driver
// is detached for as long as the interface is claimed, and every transfer
// has the bound of its command and a checked length. The link follows the
// exchanges going through it (command block, data phase, status block), and
// after a failed transfer, or a command left before its status block, it
// brings the device back to waiting for a command block before anything
// else goes out. Bulk-in transfers are read in whole packets. Each link
// has its own libusb context, made at open and ended at close: devices are
// opened seldom, and a fresh context always sees the bus as it is now.
#include <libusb.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/eZub/link.h"
#include "components/eZub/usb_timeouts.h"
#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace ezub {

namespace {

std::int32_t FromLibusb(int error) {
  switch (error) {
    case LIBUSB_ERROR_TIMEOUT: return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
    case LIBUSB_ERROR_NO_DEVICE: return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
    case LIBUSB_ERROR_NOT_FOUND: return Fail(ZUB_ERROR_NOT_FOUND, ENOENT);
    case LIBUSB_ERROR_ACCESS: return Fail(ZUB_ERROR_ACCESS, EACCES);
    case LIBUSB_ERROR_BUSY: return Fail(ZUB_ERROR_BUSY, EBUSY);
    case LIBUSB_ERROR_PIPE: return Fail(ZUB_ERROR_STALL, EPIPE);
    case LIBUSB_ERROR_OVERFLOW: return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
    case LIBUSB_ERROR_INVALID_PARAM: return Fail(ZUB_ERROR_INVALID, EINVAL);
    default: return Fail(ZUB_ERROR_IO, EIO);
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

// Where the link stands in the exchange of the command under way, as the
// bytes that went through show it.
enum class Step { kCommand, kDataOut, kDataIn, kStatus };

class UsbLink final : public Link {
 public:
  UsbLink(libusb_context* context, libusb_device_handle* handle, Endpoints endpoints,
          CommandTimeouts timeouts)
      : context_(context), handle_(handle), endpoints_(endpoints), timeouts_(timeouts),
        timeoutMs_(timeouts.handshakeMs) {}
  ~UsbLink() override {
    libusb_release_interface(handle_, endpoints_.interfaceNumber);
    libusb_close(handle_);
    libusb_exit(context_);
  }
  UsbLink(const UsbLink&) = delete;
  UsbLink& operator=(const UsbLink&) = delete;

  std::int32_t Send(const std::uint8_t* source, std::uint32_t length,
                    std::uint32_t& transferred) override {
    transferred = 0;
    velk::usb::DecodedCommand command;
    const bool commandBlock = velk::usb::DecodeCommandBlock(source, length, command);
    if (commandBlock) {
      // A command that did not run to its status block (the caller gave up
      // on it) leaves the device owing the rest of it.
      if (step_ != Step::kCommand) outOfStep_ = true;
      timeoutMs_ = timeouts_.For(command.command);
    }
    if (outOfStep_) {
      const std::int32_t r = Recover();
      if (r != ZUB_OK) return r;
    }
    const std::int32_t r = Write(source, length, transferred);
    if (r != ZUB_OK) return r;
    if (commandBlock) {
      if (command.dataLength == 0) {
        step_ = Step::kStatus;
      } else {
        step_ = velk::usb::DataPhaseIn(command.command) ? Step::kDataIn : Step::kDataOut;
      }
    } else if (step_ == Step::kDataOut) {
      step_ = Step::kStatus;
    }
    return ZUB_OK;
  }

  std::int32_t Recv(std::uint8_t* destination, std::uint32_t length,
                    std::uint32_t& transferred) override {
    transferred = 0;
    if (outOfStep_) {
      const std::int32_t r = Recover();
      if (r != ZUB_OK) return r;
    }
    const std::int32_t r = Read(destination, length, transferred);
    if (r != ZUB_OK) return r;
    if (step_ == Step::kDataIn) {
      step_ = Step::kStatus;
    } else if (step_ == Step::kStatus) {
      step_ = Step::kCommand;
    }
    return ZUB_OK;
  }

 private:
  // One bulk transfer of the current command's bound; a libusb result.
  int Bulk(unsigned char endpoint, std::uint8_t* data, std::uint32_t length, std::uint32_t& got) {
    int actual = 0;
    const int r = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &actual,
                                       static_cast<unsigned>(timeoutMs_));
    got = actual > 0 ? static_cast<std::uint32_t>(actual) : 0;
    return r;
  }

  std::int32_t Write(const std::uint8_t* source, std::uint32_t length, std::uint32_t& transferred) {
    if (length > static_cast<std::uint32_t>(INT_MAX)) return Fail(ZUB_ERROR_INVALID, EINVAL);
    const int r = Bulk(endpoints_.out, const_cast<std::uint8_t*>(source), length, transferred);
    if (r != 0) return AfterFailure(FromLibusb(r));
    if (transferred != length) return AfterFailure(Fail(ZUB_ERROR_LENGTH, EMSGSIZE));
    return ZUB_OK;
  }

  // A device-to-host transfer of length bytes, read into a buffer of whole
  // packets: a device that pads its answer within its last packet loses
  // nothing and overflows nothing, and the padding is dropped. A status
  // block may come after one zero-length packet (the end of a data phase
  // of whole packets).
  std::int32_t Read(std::uint8_t* destination, std::uint32_t length, std::uint32_t& transferred) {
    if (length > static_cast<std::uint32_t>(INT_MAX) - 4096) return Fail(ZUB_ERROR_INVALID, EINVAL);
    const std::uint32_t packet = endpoints_.inPacketSize;
    const std::uint32_t rounded = (length + packet - 1) / packet * packet;
    std::uint8_t* target = destination;
    if (rounded != length) {
      buffer_.resize(rounded);
      target = buffer_.data();
    }
    std::uint32_t got = 0;
    int r = Bulk(endpoints_.in, target, rounded, got);
    if (r == 0 && got == 0 && length != 0 && step_ == Step::kStatus) {
      r = Bulk(endpoints_.in, target, rounded, got);
    }
    transferred = got < length ? got : length;
    if (target != destination) std::memcpy(destination, target, transferred);
    if (r != 0) return AfterFailure(FromLibusb(r));
    if (got < length) return AfterFailure(Fail(ZUB_ERROR_LENGTH, EMSGSIZE));
    // A status block that filled all of its packets may have more behind
    // it: the next command starts from a reset.
    if (got == rounded && rounded != length && step_ == Step::kStatus) outOfStep_ = true;
    return ZUB_OK;
  }

  // Any failure but a device that is gone brings the link back in step at
  // once, so that the next command meets a device waiting for a command
  // block. Returns failed, or ZUB_ERROR_NO_DEVICE when the device turned
  // out to be gone.
  std::int32_t AfterFailure(std::int32_t failed) {
    if (failed == ZUB_ERROR_NO_DEVICE) return failed;
    outOfStep_ = true;
    const int saved = errno;
    const std::int32_t recovered = Recover();
    if (recovered == ZUB_ERROR_NO_DEVICE) return recovered;
    errno = saved;
    return failed;
  }

  // Brings host and device back to the start of a command, the way bulk-only
  // transport recovers from a phase error: the class's reset request, then
  // a clear-halt on both endpoints (which also resets their data toggles).
  // A device that refuses the reset request gets a port reset. Returns 0,
  // ZUB_ERROR_NO_DEVICE when the device left (or came back as another
  // device), or ZUB_ERROR_IO when it stays out of step (tried again before
  // the next transfer).
  std::int32_t Recover() {
    const auto interfaceNumber = static_cast<std::uint16_t>(endpoints_.interfaceNumber);
    const int reset = libusb_control_transfer(handle_, kClassToInterface, kBulkOnlyReset, 0,
                                              interfaceNumber, nullptr, 0, kRecoveryTimeoutMs);
    if (reset == LIBUSB_ERROR_NO_DEVICE) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
    if (reset < 0) {
      const int port = libusb_reset_device(handle_);
      if (port == LIBUSB_ERROR_NO_DEVICE || port == LIBUSB_ERROR_NOT_FOUND) {
        return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
      }
      if (port != 0) return Fail(ZUB_ERROR_IO, EIO);
    } else {
      for (unsigned char endpoint : {endpoints_.in, endpoints_.out}) {
        const int r = libusb_clear_halt(handle_, endpoint);
        if (r == LIBUSB_ERROR_NO_DEVICE) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
        if (r != 0) return Fail(ZUB_ERROR_IO, EIO);
      }
    }
    outOfStep_ = false;
    step_ = Step::kCommand;
    return ZUB_OK;
  }

  // Bulk-only transport's class request that resets the device's command
  // handling.
  static constexpr std::uint8_t kBulkOnlyReset = 0xFF;
  // Host to device, class request, to the interface.
  static constexpr std::uint8_t kClassToInterface = 0x21;

  libusb_context* context_;
  libusb_device_handle* handle_;
  Endpoints endpoints_;
  CommandTimeouts timeouts_;
  int timeoutMs_;
  Step step_ = Step::kCommand;
  bool outOfStep_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<Link> OpenUsbLink(const char* location, std::int32_t& result) {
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
    result = FromLibusb(static_cast<int>(count));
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
    result = r == 0 ? ZUB_OK : FromLibusb(r);
  }
  libusb_free_device_list(list, 1);
  if (handle == nullptr) {
    const int saved = errno;
    libusb_exit(context);
    errno = saved;
    return nullptr;
  }
  return std::make_unique<UsbLink>(context, handle, endpoints, UsbCommandTimeouts());
}

}  // namespace ezub
