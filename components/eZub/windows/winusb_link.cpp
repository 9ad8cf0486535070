// The link to a real device through WinUSB: the device is opened by its
// device-interface path ("usb:\\?\usb#vid_...#{class}"), its bulk-in and
// bulk-out pipes are taken from the first interface's settings, and every
// transfer runs with the pipe's timeout set to the bound of its command, so
// a silent device cannot hold the station. What goes through the pipes is
// bulk_only_link's. WinUSB offers no port reset to a program: a device that
// refuses the bulk-only reset stays out of step until it is plugged again
// (each later command tries the reset first). Restarting the device node
// through SetupAPI would stand in for it, but not from here: the node
// restarts only once this link's own handle is closed, and the unit then
// arrives again as a new device (the README says more).
//
// WinUSB does its own I/O overlapped: the device must be opened with
// FILE_FLAG_OVERLAPPED, or WinUsb_Initialize refuses the handle. Transfers
// are still made synchronously (no OVERLAPPED passed), each bounded by its
// pipe's PIPE_TRANSFER_TIMEOUT.
#include <cerrno>
#include <cstdio>
#include <string>

#include "components/eZub/bulk_only_link.h"
#include "components/eZub/usb_pipes.h"
#include "components/eZub/windows/winusb_api.h"
#include "device/transport_interface.h"
#include "platform/debug_out.h"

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

// What a failed WinUSB call on pipe answered: the system's error code goes
// to the debug output (VELKSN_DEBUG=1 shows it on standard error) for the
// day a real unit stalls, times out or leaves, and the result is mapped.
PipeResult Failed(const WinUsbApi& api, const char* call, UCHAR pipe) {
  const DWORD error = api.getLastError();
  plat::DebugPrintf("%s pipe 0x%02X: system error %lu\r\n", call, pipe,
                    static_cast<unsigned long>(error));
  return FromSystemError(error);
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
  // The link clears halts itself, after the bulk-only reset, as on every
  // system: WinUsb_Initialize left AUTO_CLEAR_STALL off (its default), and
  // the other policies at theirs.
  WinUsbPipes(const WinUsbApi& api, HANDLE file, WINUSB_INTERFACE_HANDLE usb, Pipes pipes)
      : api_(api), file_(file), usb_(usb), pipes_(pipes) {}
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
    if (ok) return PipeResult::kOk;
    return Failed(api_, direction == PipeDirection::kIn ? "WinUsb_ReadPipe" : "WinUsb_WritePipe",
                  pipe);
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
               : Failed(api_, "WinUsb_ControlTransfer", kControlPipe);
  }

  PipeResult ClearHalt(PipeDirection direction) override {
    // Sends the clear-halt request and resets the host's data toggle.
    const UCHAR pipe = direction == PipeDirection::kIn ? pipes_.in : pipes_.out;
    return api_.resetPipe(usb_, pipe) ? PipeResult::kOk : Failed(api_, "WinUsb_ResetPipe", pipe);
  }

  PipeResult ResetPort() override { return PipeResult::kUnsupported; }

  std::uint32_t InPacketSize() const override { return pipes_.inPacketSize; }

 private:
  PipeResult SetTimeout(UCHAR pipe, int timeoutMs) {
    ULONG bound = static_cast<ULONG>(timeoutMs);
    if (!api_.setPipePolicy(usb_, pipe, PIPE_TRANSFER_TIMEOUT, sizeof bound, &bound)) {
      return Failed(api_, "WinUsb_SetPipePolicy", pipe);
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
                                     const WinUsbApi& api, std::string* steps) {
  // Each step of the open, as --check-devices shows it.
  const auto step = [steps](const std::string& line) {
    if (steps != nullptr) *steps += line + "\n";
  };
  const auto failed = [&](const char* call, DWORD error) {
    result = FromPipeResult(FromSystemError(error));
    step(std::string(call) + ": failed, system error " + std::to_string(error));
    plat::DebugPrintf("%s: system error %lu\r\n", call, static_cast<unsigned long>(error));
  };
  // Interface paths are ASCII; anything else names no device.
  std::wstring path;
  for (const char* c = interfacePath; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte > 0x7E || path.size() >= 4096) {
      path.clear();
      break;
    }
    path.push_back(static_cast<wchar_t>(byte));
  }
  if (path.empty()) {
    result = Fail(ZUB_ERROR_PATH, EINVAL);
    step("device path: not an interface path");
    return nullptr;
  }
  HANDLE file =
      api.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    failed("CreateFile", api.getLastError());
    return nullptr;
  }
  step("CreateFile: opened for overlapped reading and writing");
  WINUSB_INTERFACE_HANDLE usb = nullptr;
  if (!api.initialize(file, &usb)) {
    failed("WinUsb_Initialize", api.getLastError());
    api.closeHandle(file);
    return nullptr;
  }
  step("WinUsb_Initialize: ok");
  USB_INTERFACE_DESCRIPTOR settings{};
  if (!api.queryInterfaceSettings(usb, 0, &settings)) {
    failed("WinUsb_QueryInterfaceSettings", api.getLastError());
    api.free(usb);
    api.closeHandle(file);
    return nullptr;
  }
  const Pipes pipes = FindPipes(api, usb, settings);
  if (pipes.in == 0 || pipes.out == 0) {
    api.free(usb);
    api.closeHandle(file);
    result = Fail(ZUB_ERROR_NOT_FOUND, ENOENT);
    step("WinUsb_QueryPipe: interface " + std::to_string(settings.bInterfaceNumber) + " has " +
         std::to_string(settings.bNumEndpoints) +
         " endpoints but not the bulk-in and bulk-out pipe the transport needs");
    return nullptr;
  }
  char found[96];
  std::snprintf(found, sizeof found,
                "WinUsb_QueryPipe: bulk in 0x%02X (packets of %u bytes), bulk out 0x%02X", pipes.in,
                static_cast<unsigned>(pipes.inPacketSize), pipes.out);
  step(found);
  result = ZUB_OK;
  return MakeBulkOnlyLink(std::make_unique<WinUsbPipes>(api, file, usb, pipes),
                          UsbCommandTimeouts());
}

std::unique_ptr<Link> OpenUsbLink(const char* location, std::int32_t& result, std::string* steps) {
  return OpenWinUsbLink(location, result, SystemWinUsb(), steps);
}

}  // namespace ezub
