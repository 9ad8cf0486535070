// One opened device behind the transport table: the handle the station
// holds points at a Link. Each device kind has its own implementation; the
// table only dispatches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ezub {

class Link {
 public:
  virtual ~Link() = default;
  // Both return 0 or a ZUB_ERROR_* code (errno set); transferred gets the
  // count actually moved.
  virtual std::int32_t Send(const std::uint8_t* source, std::uint32_t length,
                            std::uint32_t& transferred) = 0;
  virtual std::int32_t Recv(std::uint8_t* destination, std::uint32_t length,
                            std::uint32_t& transferred) = 0;
  // True once a transfer found the device gone; such a link is not shared
  // with a later open of the same path.
  bool gone() const { return gone_; }
  void MarkGone() { gone_ = true; }

 private:
  bool gone_ = false;
};

// How long one transfer to a simulated device may take before it counts as
// failed: VELKSN_TRANSFER_TIMEOUT_MS when set to 1..600000, else 5000. Real
// devices have a bound per command (usb_timeouts.h).
int TransferTimeoutMs();

// Returns code after setting errno to the matching value, so the station
// can trace the platform's last-error code after a failure.
std::int32_t Fail(std::int32_t code, int errnoValue);

// Open a device of each kind from the path without its prefix. Null with
// result set (and errno) on failure.
std::unique_ptr<Link> OpenSimLink(const char* socketPath, std::int32_t& result);
// steps, when given, gets a line for each step of a USB open where the
// system's link tells them (the WinUSB link), the failed one last.
std::unique_ptr<Link> OpenUsbLink(const char* location, std::int32_t& result,
                                  std::string* steps = nullptr);

}  // namespace ezub
