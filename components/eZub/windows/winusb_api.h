// The system calls the WinUSB link makes, as a table: the station uses the
// system's own (SystemWinUsb), a test a fake device's.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After windows.h, which it needs.
#include <winusb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "components/eZub/link.h"

namespace ezub {

struct WinUsbApi {
  // CreateFileW: INVALID_HANDLE_VALUE with the system's error code set.
  HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* closeHandle)(HANDLE);
  BOOL(WINAPI* initialize)(HANDLE, PWINUSB_INTERFACE_HANDLE);
  BOOL(WINAPI* free)(WINUSB_INTERFACE_HANDLE);
  BOOL(WINAPI* queryInterfaceSettings)(WINUSB_INTERFACE_HANDLE, UCHAR, PUSB_INTERFACE_DESCRIPTOR);
  BOOL(WINAPI* queryPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, PWINUSB_PIPE_INFORMATION);
  BOOL(WINAPI* setPipePolicy)(WINUSB_INTERFACE_HANDLE, UCHAR, ULONG, ULONG, PVOID);
  BOOL(WINAPI* readPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
  BOOL(WINAPI* writePipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
  BOOL(WINAPI* controlTransfer)
  (WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG, PULONG, LPOVERLAPPED);
  BOOL(WINAPI* resetPipe)(WINUSB_INTERFACE_HANDLE, UCHAR);
  DWORD(WINAPI* getLastError)();
};

// The system's WinUSB and file functions.
const WinUsbApi& SystemWinUsb();

// Opens the device at the interface path (ASCII, as SetupAPI names it)
// through api. Null with result set (and errno) on failure. steps, when
// given, gets a line for each step of the open, the failed one last.
std::unique_ptr<Link> OpenWinUsbLink(const char* interfacePath, std::int32_t& result,
                                     const WinUsbApi& api, std::string* steps = nullptr);

}  // namespace ezub
