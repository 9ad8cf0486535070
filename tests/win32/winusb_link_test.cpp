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

// Bit 7 of a USB endpoint address gives the direction: 0x81 is endpoint 1 towards the host, 0x02
// is endpoint 2 away from it. The logged calls show these as "81" and "02".
constexpr UCHAR kIn = 0x81;
constexpr UCHAR kOut = 0x02;

// One fake device at a time; the calls are free functions, as the
// system's are.
struct FakeDevice {
  DWORD openError = ERROR_SUCCESS;
  bool bulkPipes = true;
  // Packet size reported for the in pipe only; the out pipe stays at 512. Read lengths follow it,
  // so 64 gives "read 81 64" and the default "read 81 512".
  USHORT inPacket = 512;
  struct Answer {
    DWORD error;  // ERROR_SUCCESS: the bytes come
    std::vector<std::uint8_t> bytes;
  };
  // An empty queue answers as a timeout, so a test that expects data must queue it before Recv.
  std::deque<Answer> reads;  // what the in pipe answers, in turn
  std::deque<DWORD> writes;  // failures of the out pipe, in turn; none: it takes all
  // Unlike reads and writes this is not used up: every control request fails with it until the
  // test sets it back.
  DWORD controlError = ERROR_SUCCESS;
  DWORD lastError = ERROR_SUCCESS;
  // One line for each logged call, in order and including those that fail; opening, pipe queries
  // and policy changes leave no line.
  std::vector<std::string> calls;
  // Latest transfer timeout in milliseconds by pipe address; a UCHAR cannot index past 256
  // entries. Entry 0 is the control pipe.
  ULONG timeout[256] = {};
  bool open = false;
};
// The fakes get no context argument, so they reach the device through this pointer. It is null
// outside a test, and a call made then would crash.
FakeDevice* g_device = nullptr;

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", v);
  return text;
}

// The handle value is arbitrary: no fake looks at it, it only has to differ from
// INVALID_HANDLE_VALUE.
HANDLE WINAPI FakeCreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  if (g_device->openError != ERROR_SUCCESS) {
    g_device->lastError = g_device->openError;
    return INVALID_HANDLE_VALUE;
  }
  g_device->open = true;
  return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(42));
}
BOOL WINAPI FakeCloseHandle(HANDLE) {
  g_device->calls.push_back("close");
  g_device->open = false;
  return TRUE;
}
BOOL WINAPI FakeInitialize(HANDLE, PWINUSB_INTERFACE_HANDLE usb) {
  *usb = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(static_cast<INT_PTR>(7));
  return TRUE;
}
BOOL WINAPI FakeFree(WINUSB_INTERFACE_HANDLE) {
  g_device->calls.push_back("free");
  return TRUE;
}
BOOL WINAPI FakeSettings(WINUSB_INTERFACE_HANDLE, UCHAR, PUSB_INTERFACE_DESCRIPTOR d) {
  *d = USB_INTERFACE_DESCRIPTOR{};
  // Not 0, so that a control request sent to a fixed interface would show: the tests expect "to
  // 3".
  d->bInterfaceNumber = 3;
  // Has to match the three ids in FakeQueryPipe.
  d->bNumEndpoints = 3;
  return TRUE;
}
BOOL WINAPI FakeQueryPipe(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR index, PWINUSB_PIPE_INFORMATION p) {
  *p = WINUSB_PIPE_INFORMATION{};
  // An interrupt pipe first, then the bulk pair.
  const UCHAR ids[] = {0x83, kIn, kOut};
  p->PipeId = ids[index % 3];
  // Index 0 is an interrupt pipe in either case, so a link that took the first in pipe would get
  // 0x83 instead of 0x81.
  p->PipeType = index == 0 || !g_device->bulkPipes ? UsbdPipeTypeInterrupt : UsbdPipeTypeBulk;
  p->MaximumPacketSize = p->PipeId == kIn ? g_device->inPacket : 512;
  return TRUE;
}
BOOL WINAPI FakeSetPolicy(WINUSB_INTERFACE_HANDLE, UCHAR pipe, ULONG policy, ULONG, PVOID value) {
  // Other policies are accepted and dropped; only the timeout is checked by the tests.
  if (policy == PIPE_TRANSFER_TIMEOUT) g_device->timeout[pipe] = *static_cast<ULONG*>(value);
  return TRUE;
}
BOOL WINAPI FakeRead(WINUSB_INTERFACE_HANDLE, UCHAR pipe, PUCHAR data, ULONG length, PULONG got,
                     LPOVERLAPPED) {
  // Logged before the outcome is decided, with the timeout in force at this moment, so a bound set
  // after the transfer would show as the old one.
  g_device->calls.push_back("read " + Hex(pipe) + " " + std::to_string(length) + " within " +
                            std::to_string(g_device->timeout[pipe]));
  *got = 0;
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
  // An answer longer than the buffer is cut and its rest is lost, since the whole entry has
  // already left the queue.
  const ULONG n = a.bytes.size() < length ? static_cast<ULONG>(a.bytes.size()) : length;
  std::copy(a.bytes.begin(), a.bytes.begin() + n, data);
  *got = n;
  return TRUE;
}
BOOL WINAPI FakeWrite(WINUSB_INTERFACE_HANDLE, UCHAR pipe, PUCHAR, ULONG length, PULONG got,
                      LPOVERLAPPED) {
  g_device->calls.push_back("write " + Hex(pipe) + " " + std::to_string(length) + " within " +
                            std::to_string(g_device->timeout[pipe]));
  *got = 0;
  // Each entry fails exactly one write; once the queue is empty, writes take the full length.
  if (!g_device->writes.empty()) {
    g_device->lastError = g_device->writes.front();
    g_device->writes.pop_front();
    return FALSE;
  }
  *got = length;
  return TRUE;
}
BOOL WINAPI FakeControl(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET setup, PUCHAR, ULONG, PULONG,
                        LPOVERLAPPED) {
  g_device->calls.push_back("control " + Hex(setup.RequestType) + " " + Hex(setup.Request) +
                            " to " + std::to_string(setup.Index) + " within " +
                            std::to_string(g_device->timeout[0]));
  g_device->lastError = g_device->controlError;
  return g_device->controlError == ERROR_SUCCESS;
}
BOOL WINAPI FakeResetPipe(WINUSB_INTERFACE_HANDLE, UCHAR pipe) {
  g_device->calls.push_back("clear " + Hex(pipe));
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

// Each test gets a fresh device. A link must be gone before TearDown clears g_device, because
// closing it calls the fakes; a local in the test body is, a fixture member would not be.
class WinUsbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { g_device = &device; }
  void TearDown() override { g_device = nullptr; }

  std::unique_ptr<Link> Open(std::int32_t& result) {
    return OpenWinUsbLink("\\\\?\\usb#vid_1234&pid_5678#1#{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}",
                          result, kFake);
  }
  // The sub-command decides the time bound, for the command itself and for the Recv after it: 5000
  // for kHandshake, 10000 for kWrite, 30000 for kFinish.
  std::int32_t SendCommand(Link& link, velk::usb::SubCommand command) {
    std::uint8_t block[velk::usb::kCommandBlockSize];
    velk::usb::EncodeCommandBlock(block, command, 0);
    std::uint32_t moved = 0;
    return link.Send(block, sizeof block, moved);
  }

  FakeDevice device;
};

TEST_F(WinUsbLinkTest, OpenTellsWhyItFailed) {
  const struct {
    DWORD error;
    std::int32_t result;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ZUB_ERROR_NOT_FOUND},
      {ERROR_ACCESS_DENIED, ZUB_ERROR_ACCESS},
      {ERROR_SHARING_VIOLATION, ZUB_ERROR_BUSY},
      {ERROR_GEN_FAILURE, ZUB_ERROR_STALL},
  };
  for (const auto& c : cases) {
    device.openError = c.error;
    std::int32_t result = 0;
    EXPECT_EQ(Open(result), nullptr);
    EXPECT_EQ(result, c.result) << c.error;
  }
  std::int32_t result = 0;
  // openError is still ERROR_GEN_FAILURE from the last case, so an attempt to open would give
  // ZUB_ERROR_STALL. ZUB_ERROR_PATH shows that the non-ASCII path is turned down first.
  EXPECT_EQ(OpenWinUsbLink("usb#\xC3\xA9", result, kFake), nullptr);
  EXPECT_EQ(result, ZUB_ERROR_PATH);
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
  // Recovery runs inside the failing Recv: a class request (0x21) to interface 3, then the in pipe
  // cleared, then the out pipe. The caller still gets the stall.
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"write 02 31 within 5000", "read 81 512 within 5000",
                                      "control 21 ff to 3 within 2000", "clear 81", "clear 02"}));
}

TEST_F(WinUsbLinkTest, ADeviceThatRefusesTheResetStaysOutOfStepAndIsTriedAgain) {
  std::int32_t result = -1;
  auto link = Open(result);
  ASSERT_NE(link, nullptr);
  device.controlError = ERROR_GEN_FAILURE;
  // Only this first write fails; the later handshake finds the queue empty and goes through.
  device.writes.push_back(ERROR_SEM_TIMEOUT);
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kWrite), ZUB_ERROR_TIMEOUT);
  // No port reset from a program: the next command tries the reset first
  // and goes out only once the device takes it.
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_ERROR_IO);
  device.controlError = ERROR_SUCCESS;
  EXPECT_EQ(SendCommand(*link, velk::usb::SubCommand::kHandshake), ZUB_OK);
  // The first control follows the timed-out write, the second belongs to the handshake that ends
  // in ZUB_ERROR_IO, so no write comes after it. The third is accepted, and only then are the
  // pipes cleared and the command sent.
  EXPECT_EQ(device.calls, (std::vector<std::string>{
                              "write 02 31 within 10000", "control 21 ff to 3 within 2000",
                              "control 21 ff to 3 within 2000", "control 21 ff to 3 within 2000",
                              "clear 81", "clear 02", "write 02 31 within 5000"}));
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
