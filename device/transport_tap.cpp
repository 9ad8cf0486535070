/*
 * Stands between the device commands and another transport, forwarding their calls and noting how
 * each forwarded transfer went. The handle variable given to the commands holds the tap itself, so
 * the static entries cast it back to reach the inner table and the real handle. Send and Recv both
 * write the one record last_, so it must be read before the next transfer replaces it.
 */
#include "device/transport_tap.h"

#include <chrono>
#include <cstring>

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

// Cuts off fractions: a call of 1.9 ms is recorded as 1.
std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// Filled by position, so the order must follow DeviceTransport's fields; the final null is
// Zub_DescribeOpen.
const DeviceTransport TransportTap::kTable = {&TransportTap::Open,     &TransportTap::Close,
                                              &TransportTap::Reserved, &TransportTap::Send,
                                              &TransportTap::Recv,     nullptr};

TransportTap::TransportTap(const DeviceTransport* inner, void* device)
    : inner_(inner), device_(device) {}

// The commands never open a device; the tap wraps one already open.
std::int32_t TransportTap::Open(void**, const char*) { return ZUB_ERROR_UNSUPPORTED; }

std::int32_t TransportTap::Close(void** handle) {
  if (handle == nullptr || *handle == nullptr) return ZUB_ERROR_INVALID;
  auto* tap = static_cast<TransportTap*>(*handle);
  *handle = nullptr;
  // The inner transport clears the tap's own copy of the handle, not the variable its creator took
  // it from.
  return tap->inner_->Zub_Close(&tap->device_);
}

std::int32_t TransportTap::Reserved(void**) { return ZUB_ERROR_UNSUPPORTED; }

std::int32_t TransportTap::Send(void** handle, const void* source, std::uint32_t length,
                                std::uint32_t* transferred) {
  // A call refused here leaves the record of the previous transfer in place.
  if (handle == nullptr || *handle == nullptr) return ZUB_ERROR_INVALID;
  auto* tap = static_cast<TransportTap*>(*handle);
  const Clock::time_point start = Clock::now();
  const std::int32_t r = tap->inner_->Zub_Send(&tap->device_, source, length, transferred);
  tap->last_.result = r;
  tap->last_.waitedMs = MillisecondsSince(start);
  return r;
}

std::int32_t TransportTap::Recv(void** handle, void* destination, std::uint32_t length,
                                std::uint32_t* transferred) {
  if (handle == nullptr || *handle == nullptr) return ZUB_ERROR_INVALID;
  auto* tap = static_cast<TransportTap*>(*handle);
  const Clock::time_point start = Clock::now();
  const std::int32_t r = tap->inner_->Zub_Recv(&tap->device_, destination, length, transferred);
  tap->last_.result = r;
  tap->last_.waitedMs = MillisecondsSince(start);
  // Only the status phase moves a block of exactly this size.
  if (r == 0 && length == usb::kStatusBlockSize && destination != nullptr) {
    // Later failures keep this block, so it can be older than the recorded result.
    std::memcpy(tap->last_.status, destination, usb::kStatusBlockSize);
    tap->last_.statusSeen = true;
  }
  return r;
}

}  // namespace velk
