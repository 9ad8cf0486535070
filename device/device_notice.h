// Arrival and removal notices of the station's devices. The watcher thread
// builds one notice per event and posts it to the user-interface thread's
// queue; there the device-change handler decodes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/device_change.h"

namespace velk {

// The class the udev rule marks the station's devices with.
inline constexpr const char* kDeviceClassText = "7C1D3E95-2B48-4F6A-9E07-D5A81C64B3F2";
// The udev property that carries the mark.
inline constexpr const char* kDeviceClassProperty = "VELKSN_CLASS";

const ClassId& DeviceClassId();

// What a device-change message means for the station.
enum class DeviceChange { kNone, kArrival, kRemoval };

// Decodes a device-change message: no record gives kNone; a record of
// another device type writes "unknow device type" and gives kNone; an
// arrival or removal writes "IN %d" or "OUT %d" (1 when the record's class
// is the station's) and gives kArrival or kRemoval only for the station's
// class. Every other event gives kNone.
DeviceChange DecodeDeviceChange(std::uint32_t event, const DeviceBroadcast* broadcast);

// A plain thread-safe queue of notices, for a station without a window and
// for tests: the watcher posts, the user-interface thread takes.
class DeviceNoticeQueue final : public DeviceNoticeSink {
 public:
  void PostDeviceNotice(const DeviceNotice& notice) override;
  // Takes the oldest notice, waiting up to timeoutMs; false when none came.
  bool Take(DeviceNotice& out, int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<DeviceNotice> notices_;
};

}  // namespace velk
