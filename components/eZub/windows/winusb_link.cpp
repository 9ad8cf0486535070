// The link to a real device through WinUSB: the device is opened by its
// device-interface path ("usb:\\?\usb#vid_...#{class}"), its bulk-in and
// bulk-out pipes are taken from the first interface's settings, and every
// transfer runs with the pipe's timeout set to the bound of its command, so
// a silent device cannot hold the station. What goes through the pipes is
// bulk_only_link's. WinUSB offers no port reset to a program: a device that
// refuses the bulk-only reset stays out of step until it is plugged again
// (each later command tries the reset first).
#include <cerrno>
#include <string>

#include "components/eZub/bulk_only_link.h"
#include "components/eZub/usb_pipes.h"
#include "components/eZub/windows/winusb_api.h"
#include "device/transport_interface.h"

namespace ezub {
namespace {

PipeResult FromSystemError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return PipeResult::kOk;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
      return PipeResult::kTimeout;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:  // what a pipe of a device that has left answers
    case ERROR_DEV_NOT_EXIST:
      return PipeResult::kNoDevice;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return PipeResult::kNotFound;
    case ERROR_ACCESS_DENIED:
      return PipeResult::kAccess;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return PipeResult::kBusy;
    case ERROR_GEN_FAILURE:
      return PipeResult::kStall;  // a halted pipe
    case ERROR_MORE_DATA:
    case ERROR_INSUFFICIENT_BUFFER:
      return PipeResult::kOverflow;
    case ERROR_INVALID_PARAMETER:
      return PipeResult::kInvalid;
    case ERROR_NOT_SUPPORTED:
      return PipeResult::kUnsupported;
    default:
      return PipeResult::kIo;
  }
}

struct Pipes {
  UCHAR interfaceNumber = 0;
  UCHAR in = 0;
  UCHAR out = 0;
  std::uint32_t inPacketSize = 512;
};

// The first bulk-in and bulk-out pipes of the interface; in or out stay 0
// when there is none.
Pipes FindPipes(const WinUsbApi& api, WINUSB_INTERFACE_HANDLE usb,
                const USB_INTERFACE_DESCRIPTOR& settings) {
  Pipes found;
  found.interfaceNumber = settings.bInterfaceNumber;
  for (UCHAR i = 0; i < settings.bNumEndpoints; ++i) {
    WINUSB_PIPE_INFORMATION pipe{};
    if (!api.queryPipe(usb, 0, i, &pipe) || pipe.PipeType != UsbdPipeTypeBulk) continue;
    if (USB_ENDPOINT_DIRECTION_IN(pipe.PipeId)) {
      if (found.in == 0) {
        found.in = pipe.PipeId;
        const std::uint32_t size = pipe.MaximumPacketSize & 0x7FFu;
        found.inPacketSize = size >= 8 ? size : 512;
      }
    } else if (found.out == 0) {
      found.out = pipe.PipeId;
    }
  }
  return found;
}

class WinUsbPipes final : public UsbPipes {
 public:
  WinUsbPipes(const WinUsbApi& api, HANDLE file, WINUSB_INTERFACE_HANDLE usb, Pipes pipes)
      : api_(api), file_(file), usb_(usb), pipes_(pipes) {
    // The link clears halts itself, after the bulk-only reset, as on every
    // system; a short answer ends a read.
    UCHAR off = FALSE;
    for (UCHAR pipe : {pipes_.in, pipes_.out}) {
      api_.setPipePolicy(usb_, pipe, AUTO_CLEAR_STALL, sizeof off, &off);
    }
  }
  ~WinUsbPipes() override {
    api_.free(usb_);
    api_.closeHandle(file_);
  }
  WinUsbPipes(const WinUsbPipes&) = delete;
  WinUsbPipes& operator=(const WinUsbPipes&) = delete;

  PipeResult Bulk(PipeDirection direction, std::uint8_t* data, std::uint32_t length,
                  std::uint32_t& got, int timeoutMs) override {
    const UCHAR pipe = direction == PipeDirection::kIn ? pipes_.in : pipes_.out;
    got = 0;
    const PipeResult bound = SetTimeout(pipe, timeoutMs);
    if (bound != PipeResult::kOk) return bound;
    ULONG moved = 0;
    const BOOL ok = direction == PipeDirection::kIn
                        ? api_.readPipe(usb_, pipe, data, length, &moved, nullptr)
                        : api_.writePipe(usb_, pipe, data, length, &moved, nullptr);
    got = moved;
    return ok ? PipeResult::kOk : FromSystemError(api_.getLastError());
  }

  PipeResult BulkOnlyReset(int timeoutMs) override {
    const PipeResult bound = SetTimeout(kControlPipe, timeoutMs);
    if (bound != PipeResult::kOk) return bound;
    WINUSB_SETUP_PACKET setup{};
    setup.RequestType = kClassToInterface;
    setup.Request = kBulkOnlyReset;
    setup.Index = pipes_.interfaceNumber;
    ULONG moved = 0;
    return api_.controlTransfer(usb_, setup, nullptr, 0, &moved, nullptr)
               ? PipeResult::kOk
               : FromSystemError(api_.getLastError());
  }

  PipeResult ClearHalt(PipeDirection direction) override {
    // Sends the clear-halt request and resets the host's data toggle.
    const UCHAR pipe = direction == PipeDirection::kIn ? pipes_.in : pipes_.out;
    return api_.resetPipe(usb_, pipe) ? PipeResult::kOk : FromSystemError(api_.getLastError());
  }

  PipeResult ResetPort() override { return PipeResult::kUnsupported; }

  std::uint32_t InPacketSize() const override { return pipes_.inPacketSize; }

 private:
  PipeResult SetTimeout(UCHAR pipe, int timeoutMs) {
    ULONG bound = static_cast<ULONG>(timeoutMs);
    if (!api_.setPipePolicy(usb_, pipe, PIPE_TRANSFER_TIMEOUT, sizeof bound, &bound)) {
      return FromSystemError(api_.getLastError());
    }
    return PipeResult::kOk;
  }

  static constexpr UCHAR kControlPipe = 0;
  static constexpr UCHAR kBulkOnlyReset = 0xFF;
  static constexpr UCHAR kClassToInterface = 0x21;

  const WinUsbApi& api_;
  HANDLE file_;
  WINUSB_INTERFACE_HANDLE usb_;
  Pipes pipes_;
};

}  // namespace

const WinUsbApi& SystemWinUsb() {
  static const WinUsbApi api{&CreateFileW,
                             &CloseHandle,
                             &WinUsb_Initialize,
                             &WinUsb_Free,
                             &WinUsb_QueryInterfaceSettings,
                             &WinUsb_QueryPipe,
                             &WinUsb_SetPipePolicy,
                             &WinUsb_ReadPipe,
                             &WinUsb_WritePipe,
                             &WinUsb_ControlTransfer,
                             &WinUsb_ResetPipe,
                             &GetLastError};
  return api;
}

std::unique_ptr<Link> OpenWinUsbLink(const char* interfacePath, std::int32_t& result,
                                     const WinUsbApi& api) {
  // Interface paths are ASCII; anything else names no device.
  std::wstring path;
  for (const char* c = interfacePath; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte > 0x7E || path.size() >= 4096) {
      result = Fail(ZUB_ERROR_PATH, EINVAL);
      return nullptr;
    }
    path.push_back(static_cast<wchar_t>(byte));
  }
  if (path.empty()) {
    result = Fail(ZUB_ERROR_PATH, EINVAL);
    return nullptr;
  }
  HANDLE file =
      api.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result = FromPipeResult(FromSystemError(api.getLastError()));
    return nullptr;
  }
  WINUSB_INTERFACE_HANDLE usb = nullptr;
  if (!api.initialize(file, &usb)) {
    const DWORD error = api.getLastError();
    api.closeHandle(file);
    result = FromPipeResult(FromSystemError(error));
    return nullptr;
  }
  USB_INTERFACE_DESCRIPTOR settings{};
  Pipes pipes;
  if (api.queryInterfaceSettings(usb, 0, &settings)) pipes = FindPipes(api, usb, settings);
  if (pipes.in == 0 || pipes.out == 0) {
    api.free(usb);
    api.closeHandle(file);
    result = Fail(ZUB_ERROR_NOT_FOUND, ENOENT);
    return nullptr;
  }
  result = ZUB_OK;
  return MakeBulkOnlyLink(std::make_unique<WinUsbPipes>(api, file, usb, pipes),
                          UsbCommandTimeouts());
}

std::unique_ptr<Link> OpenUsbLink(const char* location, std::int32_t& result) {
  return OpenWinUsbLink(location, result, SystemWinUsb());
}

}  // namespace ezub
