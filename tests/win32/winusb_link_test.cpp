// The WinUSB link against a fake of the system's WinUSB calls: which pipes
// it opens, the bound each transfer gets, how a failure is told, and the
// requests that bring a device back in step. What goes through the pipes
// is the same link the Linux tests drive through libusb.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "components/eZub/windows/winusb_api.h"
#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace ezub {
namespace {

constexpr UCHAR kIn = 0x81;
constexpr UCHAR kOut = 0x02;
constexpr UCHAR kInterrupt = 0x83;

// One fake device at a time; the calls are free functions, as the
// system's are. Each call checks what WinUSB's documentation asks of its
// caller and fails as the system would when the station asks it wrongly;
// every such refusal is also noted in misuse, which each test expects
// empty. Where the system only ignores a wrong call (a policy on a pipe it
// does not apply to), the fake refuses it as well: the station must not
// rely on a call that does nothing.
struct FakeDevice {
  DWORD openError = ERROR_SUCCESS;
  DWORD initializeError = ERROR_SUCCESS;  // the system's own refusal
  DWORD settingsError = ERROR_SUCCESS;
  bool bulkPipes = true;
  USHORT inPacket = 512;
  struct Answer {
    DWORD error;  // ERROR_SUCCESS: the bytes come
    std::vector<std::uint8_t> bytes;
  };
  std::deque<Answer> reads;  // what the in pipe answers, in turn
  std::deque<DWORD> writes;  // failures of the out pipe, in turn; none: it takes all
  DWORD controlError = ERROR_SUCCESS;
  DWORD lastError = ERROR_SUCCESS;
  std::vector<std::string> calls;
  std::vector<std::string> misuse;
  ULONG timeout[256] = {};
  // The file handle: open, and how it was opened.
  bool open = false;
  DWORD access = 0;
  DWORD share = 0;
  DWORD creation = 0;
  DWORD flags = 0;
  bool initialized = false;  // a WinUSB handle is out and not freed
};
// The fakes get no context argument, so they reach the device through this pointer. It is null
// outside a test, and a call made then would crash.
FakeDevice* g_device = nullptr;

const HANDLE kFile = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(42));
const WINUSB_INTERFACE_HANDLE kUsb =
    reinterpret_cast<WINUSB_INTERFACE_HANDLE>(static_cast<INT_PTR>(7));

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", v);
  return text;
}

BOOL Refuse(DWORD error, const std::string& why) {
  g_device->misuse.push_back(why);
  g_device->lastError = error;
  return FALSE;
}

// The interface's endpoints, in the order WinUsb_QueryPipe gives them: an
// interrupt pipe first, then the bulk pair.
constexpr UCHAR kPipes[] = {kInterrupt, kIn, kOut};
bool IsPipe(UCHAR pipe) { return pipe == kInterrupt || pipe == kIn || pipe == kOut; }

// The checks every call on the WinUSB handle shares.
bool UsbHandleOk(WINUSB_INTERFACE_HANDLE usb, const char* call) {
  if (usb == kUsb && g_device->initialized && g_device->open) return true;
  Refuse(ERROR_INVALID_HANDLE, std::string(call) + " on a handle that is not a live WinUSB handle");
  return false;
}

HANDLE WINAPI FakeCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD creation, DWORD flags, HANDLE pattern) {
  if (g_device->openError != ERROR_SUCCESS) {
    g_device->lastError = g_device->openError;
    return INVALID_HANDLE_VALUE;
  }
  if (path == nullptr || pattern != nullptr || creation != OPEN_EXISTING) {
    Refuse(ERROR_INVALID_PARAMETER, "CreateFile of a device needs OPEN_EXISTING, no template");
    return INVALID_HANDLE_VALUE;
  }
  if (g_device->open) {
    // WinUSB lets one handle at a time open the device.
    g_device->lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  g_device->open = true;
  g_device->access = access;
  g_device->share = share;
  g_device->creation = creation;
  g_device->flags = flags;
  return kFile;
}
BOOL WINAPI FakeCloseHandle(HANDLE file) {
  g_device->calls.push_back("close");
  if (file != kFile || !g_device->open) return Refuse(ERROR_INVALID_HANDLE, "close of no handle");
  if (g_device->initialized) {
    g_device->misuse.push_back("file closed before its WinUSB handle was freed");
  }
  g_device->open = false;
  return TRUE;
}
BOOL WINAPI FakeInitialize(HANDLE file, PWINUSB_INTERFACE_HANDLE usb) {
  if (usb == nullptr) return Refuse(ERROR_INVALID_PARAMETER, "WinUsb_Initialize without out");
  *usb = nullptr;
  if (file != kFile || !g_device->open) {
    return Refuse(ERROR_INVALID_HANDLE, "WinUsb_Initialize on no open file");
  }
  // What the documentation asks: WinUSB does overlapped I/O on the file.
  if ((g_device->flags & FILE_FLAG_OVERLAPPED) == 0) {
    return Refuse(ERROR_INVALID_HANDLE, "WinUsb_Initialize on a file without FILE_FLAG_OVERLAPPED");
  }
  if ((g_device->access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE)) {
    return Refuse(ERROR_ACCESS_DENIED, "WinUsb_Initialize on a file not open for read and write");
  }
  if (g_device->initialized) {
    return Refuse(ERROR_INVALID_HANDLE, "WinUsb_Initialize twice");
  }
  if (g_device->initializeError != ERROR_SUCCESS) {
    g_device->lastError = g_device->initializeError;
    return FALSE;
  }
  g_device->initialized = true;
  *usb = kUsb;
  return TRUE;
}
BOOL WINAPI FakeFree(WINUSB_INTERFACE_HANDLE usb) {
  g_device->calls.push_back("free");
  if (!UsbHandleOk(usb, "WinUsb_Free")) return FALSE;
  g_device->initialized = false;
  return TRUE;
}
BOOL WINAPI FakeSettings(WINUSB_INTERFACE_HANDLE usb, UCHAR alternate,
                         PUSB_INTERFACE_DESCRIPTOR d) {
  if (!UsbHandleOk(usb, "WinUsb_QueryInterfaceSettings")) return FALSE;
  if (d == nullptr) return Refuse(ERROR_INVALID_PARAMETER, "settings without out");
  if (g_device->settingsError != ERROR_SUCCESS) {
    g_device->lastError = g_device->settingsError;
    return FALSE;
  }
  if (alternate != 0) {
    // The device has one setting; asking for others is allowed and fails.
    g_device->lastError = ERROR_NO_MORE_ITEMS;
    return FALSE;
  }
  *d = USB_INTERFACE_DESCRIPTOR{};
  d->bLength = sizeof *d;
  d->bDescriptorType = USB_INTERFACE_DESCRIPTOR_TYPE;
  d->bInterfaceNumber = 3;
  d->bNumEndpoints = 3;
  return TRUE;
}
BOOL WINAPI FakeQueryPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR alternate, UCHAR index,
                          PWINUSB_PIPE_INFORMATION p) {
  if (!UsbHandleOk(usb, "WinUsb_QueryPipe")) return FALSE;
  if (p == nullptr) return Refuse(ERROR_INVALID_PARAMETER, "WinUsb_QueryPipe without out");
  if (alternate != 0 || index >= 3) {
    return Refuse(ERROR_NO_MORE_ITEMS, "WinUsb_QueryPipe past the setting's endpoints");
  }
  *p = WINUSB_PIPE_INFORMATION{};
  p->PipeId = kPipes[index];
  p->PipeType = index == 0 || !g_device->bulkPipes ? UsbdPipeTypeInterrupt : UsbdPipeTypeBulk;
  p->MaximumPacketSize = p->PipeId == kIn ? g_device->inPacket : 512;
  return TRUE;
}
BOOL WINAPI FakeSetPolicy(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, ULONG policy, ULONG length,
                          PVOID value) {
  if (!UsbHandleOk(usb, "WinUsb_SetPipePolicy")) return FALSE;
  if (value == nullptr) return Refuse(ERROR_INVALID_PARAMETER, "policy without a value");
  if (policy == PIPE_TRANSFER_TIMEOUT) {
    // A ULONG of milliseconds, for the control pipe and each endpoint.
    if (length != sizeof(ULONG)) return Refuse(ERROR_INVALID_PARAMETER, "timeout not a ULONG");
    if (pipe != 0 && !IsPipe(pipe)) {
      return Refuse(ERROR_INVALID_PARAMETER, "timeout for pipe " + Hex(pipe));
    }
    g_device->timeout[pipe] = *static_cast<ULONG*>(value);
    return TRUE;
  }
  if (policy == SHORT_PACKET_TERMINATE || policy == AUTO_CLEAR_STALL ||
      policy == IGNORE_SHORT_PACKETS || policy == ALLOW_PARTIAL_READS || policy == AUTO_FLUSH ||
      policy == RAW_IO) {
    // A UCHAR each; SHORT_PACKET_TERMINATE applies to out pipes, the others
    // to in pipes only.
    if (length != sizeof(UCHAR)) return Refuse(ERROR_INVALID_PARAMETER, "policy not a UCHAR");
    const bool wantsOut = policy == SHORT_PACKET_TERMINATE;
    if (!IsPipe(pipe) || ((pipe & 0x80) == 0) != wantsOut) {
      return Refuse(ERROR_INVALID_PARAMETER,
                    "policy " + std::to_string(policy) + " on pipe " + Hex(pipe));
    }
    return TRUE;
  }
  return Refuse(ERROR_INVALID_PARAMETER, "unknown policy " + std::to_string(policy));
}
// The checks a transfer on a pipe shares: the right direction on a pipe of
// the interface, a buffer for the length, a count where the call is
// synchronous, and the file opened for that direction.
bool TransferOk(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, PUCHAR data, ULONG length, PULONG got,
                LPOVERLAPPED overlapped, bool in) {
  const char* call = in ? "WinUsb_ReadPipe" : "WinUsb_WritePipe";
  if (!UsbHandleOk(usb, call)) return false;
  const std::string name = std::string(call) + " ";
  if (!IsPipe(pipe) || ((pipe & 0x80) != 0) != in) {
    Refuse(ERROR_INVALID_PARAMETER, name + "on pipe " + Hex(pipe));
    return false;
  }
  if (data == nullptr || length == 0) {
    Refuse(ERROR_INVALID_PARAMETER, name + "without a buffer");
    return false;
  }
  if (overlapped == nullptr && got == nullptr) {
    Refuse(ERROR_INVALID_PARAMETER, name + "synchronous without a count");
    return false;
  }
  if ((g_device->access & (in ? GENERIC_READ : GENERIC_WRITE)) == 0) {
    Refuse(ERROR_ACCESS_DENIED, name + "on a file not opened for it");
    return false;
  }
  if (in && length % g_device->inPacket != 0) {
    // The station's own rule: reads take whole packets, so that WinUSB never
    // keeps part of one for a later read.
    Refuse(ERROR_INVALID_PARAMETER, name + "of " + std::to_string(length) + " bytes");
    return false;
  }
  return true;
}
BOOL WINAPI FakeRead(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, PUCHAR data, ULONG length, PULONG got,
                     LPOVERLAPPED overlapped) {
  g_device->calls.push_back("read " + Hex(pipe) + " " + std::to_string(length) + " within " +
                            std::to_string(g_device->timeout[pipe]));
  if (got != nullptr) *got = 0;
  if (!TransferOk(usb, pipe, data, length, got, overlapped, true)) return FALSE;
  if (g_device->reads.empty()) {
    g_device->lastError = ERROR_SEM_TIMEOUT;
    return FALSE;
  }
  FakeDevice::Answer a = g_device->reads.front();
  g_device->reads.pop_front();
  if (a.error != ERROR_SUCCESS) {
    g_device->lastError = a.error;
    return FALSE;
  }
  const ULONG n = a.bytes.size() < length ? static_cast<ULONG>(a.bytes.size()) : length;
  std::copy(a.bytes.begin(), a.bytes.begin() + n, data);
  *got = n;
  return TRUE;
}
BOOL WINAPI FakeWrite(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, PUCHAR data, ULONG length,
                      PULONG got, LPOVERLAPPED overlapped) {
  g_device->calls.push_back("write " + Hex(pipe) + " " + std::to_string(length) + " within " +
                            std::to_string(g_device->timeout[pipe]));
  if (got != nullptr) *got = 0;
  if (!TransferOk(usb, pipe, data, length, got, overlapped, false)) return FALSE;
  if (!g_device->writes.empty()) {
    g_device->lastError = g_device->writes.front();
    g_device->writes.pop_front();
    return FALSE;
  }
  *got = length;
  return TRUE;
}
BOOL WINAPI FakeControl(WINUSB_INTERFACE_HANDLE usb, WINUSB_SETUP_PACKET setup, PUCHAR data,
                        ULONG length, PULONG got, LPOVERLAPPED overlapped) {
  g_device->calls.push_back("control " + Hex(setup.RequestType) + " " + Hex(setup.Request) +
                            " to " + std::to_string(setup.Index) + " within " +
                            std::to_string(g_device->timeout[0]));
  if (!UsbHandleOk(usb, "WinUsb_ControlTransfer")) return FALSE;
  if (length < setup.Length || (data == nullptr && length != 0)) {
    return Refuse(ERROR_INVALID_PARAMETER, "control transfer's buffer shorter than its setup");
  }
  if (overlapped == nullptr && got == nullptr) {
    return Refuse(ERROR_INVALID_PARAMETER, "synchronous control transfer without a count");
  }
  g_device->lastError = g_device->controlError;
  return g_device->controlError == ERROR_SUCCESS;
}
BOOL WINAPI FakeResetPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe) {
  g_device->calls.push_back("clear " + Hex(pipe));
  if (!UsbHandleOk(usb, "WinUsb_ResetPipe")) return FALSE;
  if (!IsPipe(pipe)) return Refuse(ERROR_INVALID_PARAMETER, "reset of pipe " + Hex(pipe));
  return TRUE;
}
DWORD WINAPI FakeLastError() { return g_device->lastError; }

// Filled by position, so the order must follow the members of WinUsbApi. FakeRead and FakeWrite
// have the same signature, as do FakeCloseHandle and FakeFree: swapping either pair would still
// compile.
const WinUsbApi kFake{&FakeCreateFile, &FakeCloseHandle, &FakeInitialize, &FakeFree,
                      &FakeSettings,   &FakeQueryPipe,   &FakeSetPolicy,  &FakeRead,
                      &FakeWrite,      &FakeControl,     &FakeResetPipe,  &FakeLastError};

std::vector<std::uint8_t> StatusBlock(std::uint8_t status) {
  std::uint8_t block[velk::usb::kStatusBlockSize];
  velk::usb::EncodeStatusBlock(block, status);
  return std::vector<std::uint8_t>(block, block + sizeof block);
}

class WinUsbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { g_device = &device; }
  void TearDown() override {
    EXPECT_EQ(device.misuse, std::vector<std::string>{});
    g_device = nullptr;
  }

  std::unique_ptr<Link> Open(std::int32_t& result, std::string* steps = nullptr) {
    return OpenWinUsbLink("\\\\?\\usb#vid_1234&pid_5678#1#{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}",
                          result, kFake, steps);
  }
  std::int32_t SendCommand(Link& link, velk::usb::SubCommand command) {
    std::uint8_t block[velk::usb::kCommandBlockSize];
    velk::usb::EncodeCommandBlock(block, command, 0);
    std::uint32_t moved = 0;
    return link.Send(block, sizeof block, moved);
  }

  FakeDevice device;
};

TEST_F(WinUsbLinkTest, TheFakeRefusesAFileOpenedWithoutOverlappedIo) {
  // The open WinUSB's documentation rules out, made directly.
  HANDLE file = kFake.createFile(L"\\\\?\\usb#x", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WINUSB_INTERFACE_HANDLE usb = nullptr;
  EXPECT_FALSE(kFake.initialize(file, &usb));
  EXPECT_EQ(device.lastError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(device.misuse.size(), 1u);
  device.misuse.clear();
  kFake.closeHandle(file);
}

TEST_F(WinUsbLinkTest, TheDeviceIsOpenedAsWinUsbAsksAndEachStepIsTold) {
  std::int32_t result = -1;
  std::string steps;
  auto link = Open(result, &steps);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(result, ZUB_OK);
  EXPECT_EQ(device.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(device.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
  EXPECT_NE(device.flags & FILE_FLAG_OVERLAPPED, 0u);
  EXPECT_EQ(steps,
            "CreateFile: opened for overlapped reading and writing\n"
            "WinUsb_Initialize: ok\n"
            "WinUsb_QueryPipe: bulk in 0x81 (packets of 512 bytes), bulk out 0x02\n");
  link.reset();
  EXPECT_FALSE(device.open);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"free", "close"}));
}

TEST_F(WinUsbLinkTest, AFailedOpenSaysAtWhichStepAndLetsTheDeviceGo) {
  const struct {
    DWORD FakeDevice::*knob;
    DWORD error;
    std::int32_t result;
    const char* lastStep;
  } cases[] = {
      {&FakeDevice::openError, ERROR_FILE_NOT_FOUND, ZUB_ERROR_NOT_FOUND,
       "CreateFile: failed, system error 2\n"},
      {&FakeDevice::openError, ERROR_ACCESS_DENIED, ZUB_ERROR_ACCESS,
       "CreateFile: failed, system error 5\n"},
      {&FakeDevice::openError, ERROR_SHARING_VIOLATION, ZUB_ERROR_BUSY,
       "CreateFile: failed, system error 32\n"},
      {&FakeDevice::openError, ERROR_GEN_FAILURE, ZUB_ERROR_STALL,
       "CreateFile: failed, system error 31\n"},
      {&FakeDevice::initializeError, ERROR_BAD_DEVICE, ZUB_ERROR_IO,
       "WinUsb_Initialize: failed, system error 1200\n"},
      {&FakeDevice::settingsError, ERROR_DEVICE_NOT_CONNECTED, ZUB_ERROR_NO_DEVICE,
       "WinUsb_QueryInterfaceSettings: failed, system error 1167\n"},
  };
  for (const auto& c : cases) {
    device = FakeDevice{};
    device.*c.knob = c.error;
    std::int32_t result = 0;
    std::string steps;
    EXPECT_EQ(Open(result, &steps), nullptr);
    EXPECT_EQ(result, c.result) << c.error;
    EXPECT_TRUE(steps.ends_with(c.lastStep)) << steps;
    EXPECT_FALSE(device.open) << c.error;
    EXPECT_FALSE(device.initialized) << c.error;
    EXPECT_EQ(device.misuse, std::vector<std::string>{}) << c.error;
  }
  std::int32_t result = 0;
  std::string steps;
  EXPECT_EQ(OpenWinUsbLink("usb#\xC3\xA9", result, kFake, &steps), nullptr);
  EXPECT_EQ(result, ZUB_ERROR_PATH);
  EXPECT_EQ(steps, "device path: not an interface path\n");
}

TEST_F(WinUsbLinkTest, TheSystemsCodesForAStallARemovalAndATimeoutAreToldApart) {
  // What a pipe answers when the device halts it, leaves, or stays silent.
  const struct {
    DWORD error;
    std::int32_t result;
  } cases[] = {
      {ERROR_GEN_FAILURE, ZUB_ERROR_STALL},
      {ERROR_BAD_COMMAND, ZUB_ERROR_NO_DEVICE},
      {ERROR_DEVICE_NOT_CONNECTED, ZUB_ERROR_NO_DEVICE},
      {ERROR_SEM_TIMEOUT, ZUB_ERROR_TIMEOUT},
  };
  for (const auto& c : cases) {
    device = FakeDevice{};
    std::int32_t result = -1;
    auto link = Open(result);
    ASSERT_NE(link, nullptr);
    device.reads.push_back({c.error, {}});
    ASSERT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_OK);
    std::uint8_t reply[32];
    std::uint32_t moved = 0;
    EXPECT_EQ(link->Recv(reply, sizeof reply, moved), c.result) << c.error;
    link.reset();
    EXPECT_EQ(device.misuse, std::vector<std::string>{}) << c.error;
  }
}

TEST_F(WinUsbLinkTest, ADeviceWithoutBulkPipesIsNotFoundAndLetGo) {
  device.bulkPipes = false;
  std::int32_t result = 0;
  EXPECT_EQ(Open(result), nullptr);
  EXPECT_EQ(result, ZUB_ERROR_NOT_FOUND);
  EXPECT_FALSE(device.open);
  // The WinUSB handle is freed before the file handle it was made from.
  EXPECT_EQ(device.calls, (std::vector<std::string>{"free", "close"}));
}

TEST_F(WinUsbLinkTest, EachTransferHasItsCommandsBoundAndReadsWholePackets) {
  device.inPacket = 64;
  std::int32_t result = -1;
  auto link = Open(result);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(result, ZUB_OK);
  device.reads.push_back({ERROR_SUCCESS, StatusBlock(0)});
  ASSERT_EQ(SendCommand(*link, velk::usb::SubCommand::kFinish), ZUB_OK);
  std::uint8_t status[velk::usb::kStatusBlockSize];
  std::uint32_t moved = 0;
  ASSERT_EQ(link->Recv(status, sizeof status, moved), ZUB_OK);
  EXPECT_EQ(moved, sizeof status);
  // The read asks for a full 64-byte packet, while moved counts just the status block that came.
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"write 02 31 within 30000", "read 81 64 within 30000"}));
  link.reset();
  EXPECT_FALSE(device.open);
}

TEST_F(WinUsbLinkTest, AStallBringsTheDeviceBackInStepBeforeTheNextCommand) {
  std::int32_t result = -1;
  auto link = Open(result);
  ASSERT_NE(link, nullptr);
  device.reads.push_back({ERROR_GEN_FAILURE, {}});
  ASSERT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_OK);
  std::uint8_t reply[32];
  std::uint32_t moved = 0;
  EXPECT_EQ(link->Recv(reply, sizeof reply, moved), ZUB_ERROR_STALL);
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"write 02 31 within 5000", "read 81 512 within 5000",
                                      "control 21 ff to 3 within 2000", "clear 81", "clear 02",
                                      "read 81 66048 within 50"}));
}

TEST_F(WinUsbLinkTest, ADeviceThatRefusesTheResetStaysOutOfStepAndIsTriedAgain) {
  std::int32_t result = -1;
  auto link = Open(result);
  ASSERT_NE(link, nullptr);
  device.controlError = ERROR_GEN_FAILURE;
  device.writes.push_back(ERROR_SEM_TIMEOUT);
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kWrite), ZUB_ERROR_TIMEOUT);
  // No port reset from a program: the next command tries the reset first
  // and goes out only once the device takes it.
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_ERROR_IO);
  device.controlError = ERROR_SUCCESS;
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_OK);
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"write 02 31 within 10000", "control 21 ff to 3 within 2000",
                                      "control 21 ff to 3 within 2000",
                                      "control 21 ff to 3 within 2000", "clear 81", "clear 02",
                                      "read 81 66048 within 50", "write 02 31 within 5000"}));
}

TEST_F(WinUsbLinkTest, ADeviceThatLeftIsToldAsGoneWithoutRecovery) {
  std::int32_t result = -1;
  auto link = Open(result);
  ASSERT_NE(link, nullptr);
  device.writes.push_back(ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_ERROR_NO_DEVICE);
  // One write and nothing more: no reset and no clearing for a device that is no longer there.
  EXPECT_EQ(device.calls, std::vector<std::string>{"write 02 31 within 5000"});
}

}  // namespace
}  // namespace ezub
