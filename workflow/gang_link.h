// The transport as a gang slot's worker sees it: the station's transport,
// with every whole transfer (65536 bytes) counted for the slot's progress.
// A write's data phase counts as a transfer burned, a read's data phase as
// a transfer verified. Each worker names its counter for its own thread
// before it opens a device; the table itself is shared and has no state.
#pragma once

#include <functional>

#include "device/transport_interface.h"

namespace velk {

// Called on the worker's thread after each whole transfer; verified: a
// read (the verification), else a write.
using TransferCounted = std::function<void(bool verified)>;

struct GangLinkContext {
  const DeviceTransport* inner = nullptr;
  TransferCounted counted;
};

// Makes context the calling thread's: devices this thread opens through
// GangLinkTransport() go through context.inner and are counted to it. It
// must outlive every device the thread opens.
void UseGangLink(const GangLinkContext* context);

// The counting table; Zub_Open fails with ZUB_ERROR_INVALID on a thread
// without a context.
const DeviceTransport* GangLinkTransport();

}  // namespace velk
