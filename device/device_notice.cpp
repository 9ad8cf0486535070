/*
 * Sorts device-change messages by the station's class, and hands notices from the posting thread
 * to the taking one through a deque guarded by a mutex and a condition variable.
 */
#include "device/device_notice.h"

#include <chrono>

#include "platform/debug_out.h"

namespace velk {

// Parsed on the first call; C++ initialises a local static once even if threads race here.
const ClassId& DeviceClassId() {
  static const ClassId id = [] {
    ClassId c{};
    ParseClassId(kDeviceClassText, c);
    return c;
  }();
  return id;
}

DeviceChange DecodeDeviceChange(std::uint32_t event, const DeviceBroadcast* broadcast) {
  if (broadcast == nullptr) return DeviceChange::kNone;
  if (broadcast->deviceType != kDevTypeDeviceInterface) {
    plat::DebugPrintf("unknow device type \n");
    return DeviceChange::kNone;
  }
  const bool match = broadcast->classId == DeviceClassId();
  // Only the low 16 bits select the event; higher bits are ignored.
  switch (event & 0xFFFF) {
    case kDeviceArrival:
      plat::DebugPrintf("IN %d", match ? 1 : 0);
      return match ? DeviceChange::kArrival : DeviceChange::kNone;
    case kDeviceRemoveComplete:
      plat::DebugPrintf("OUT %d", match ? 1 : 0);
      return match ? DeviceChange::kRemoval : DeviceChange::kNone;
    default:
      return DeviceChange::kNone;
  }
}

void DeviceNoticeQueue::PostDeviceNotice(const DeviceNotice& notice) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.push_back(notice);
  }
  ready_.notify_one();
}

bool DeviceNoticeQueue::Take(DeviceNotice& out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers notices queued before the wait and wake-ups without one.
  if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return !notices_.empty(); })) {
    return false;
  }
  out = notices_.front();
  notices_.pop_front();
  return true;
}

}  // namespace velk
