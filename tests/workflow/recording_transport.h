// A transport that passes every transfer on to another one (the in-process
// device model, or eZub to velk-devsim) and records the commands the
// station sent: sub-command, start sector and, for writes, the 65536 data
// bytes. Its handle is the recorder itself.
#pragma once

#include <cstdint>
#include <vector>

#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace velk::test {

struct Exchange {
  usb::SubCommand command;
  std::uint32_t sector;
  std::vector<std::uint8_t> data;  // writes only
};

class Recorder {
 public:
  Recorder(const DeviceTransport* inner, void* innerHandle)
      : inner_(inner), innerHandle_(innerHandle) {}
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The table to put into the station's device session, with handle() as
  // the device.
  static const DeviceTransport* Table();
  void* handle() { return this; }

  std::vector<Exchange> exchanges;
  bool closed = false;

  // The exchanges of one command, in order.
  std::vector<Exchange> Of(usb::SubCommand command) const;
  // Start sectors of the exchanges of one command, in order.
  std::vector<std::uint32_t> Sectors(usb::SubCommand command) const;

 private:
  static std::int32_t Open(void**, const char*);
  static std::int32_t Close(void** handle);
  static std::int32_t Reserved(void**);
  static std::int32_t Send(void** handle, const void* source, std::uint32_t length,
                           std::uint32_t* done);
  static std::int32_t Recv(void** handle, void* destination, std::uint32_t length,
                           std::uint32_t* done);

  const DeviceTransport* inner_;
  void* innerHandle_;
  bool writeDataNext_ = false;
};

}  // namespace velk::test
