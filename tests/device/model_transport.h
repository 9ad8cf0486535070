// A transport that hands every transfer straight to an in-process device
// model, so the station's commands can be run against the model without a
// socket. Stalls, silence and vanishing become the transport errors the
// real transports give for them.
#pragma once

#include "device/transport_interface.h"
#include "sim/device_model.h"

namespace velk::test {

// Serves one model at a time; the handle is the model.
const DeviceTransport* ModelTransport();

}  // namespace velk::test
