// Listing and watching the devices of a device-interface class with the
// system's SetupAPI and device notifications. The calls go through tables
// so that a test can stand in for the system's device manager.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After windows.h, which they need.
#include <dbt.h>
#include <setupapi.h>

#include <functional>
#include <string>

#include "platform/device_events.h"

namespace plat {

struct SetupApiCalls {
  HDEVINFO(WINAPI* getClassDevs)(const GUID*, PCSTR, HWND, DWORD);
  BOOL(WINAPI* enumInterfaces)
  (HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
  BOOL(WINAPI* interfaceDetail)
  (HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
   PSP_DEVINFO_DATA);
  BOOL(WINAPI* destroyList)(HDEVINFO);
};

const SetupApiCalls& SystemSetupApi();

// The class identifier as the system's GUID; false when it is malformed.
bool ClassGuid(const char* identifier, GUID& out);

// Every present device interface of the class, in the system's order: each
// interface's path goes to visit until it returns false. The detail of an
// interface is read into a buffer of 1024 bytes; an interface whose detail
// does not fit, like any failed call, ends the listing (the paths found so
// far count).
void ForEachClassInterface(const SetupApiCalls& calls, const GUID& classGuid,
                           const std::function<bool(const std::string& path)>& visit);

// What a device-change message of a window registered for the class
// means: true with event filled for the arrival or removal of an interface
// of the class (its path as entry), false for anything else.
bool ClassEventFromMessage(WPARAM event, LPARAM broadcast, const GUID& classGuid, DeviceEvent& out);

}  // namespace plat
