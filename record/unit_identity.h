// What identifies the unit behind a device path, for the burn record.
#pragma once

#include <string>

#include "record/burn_journal.h"

namespace velk::record {

// The unit behind devicePath (station text, "usb:BUS:ADDRESS" or
// "sim:<socket path>"), in the record's UTF-8: for a USB device its port
// path and serial string where the system knows them, for a simulated one
// its name (the socket's file name without its suffix). Anything else keeps
// only the path.
UnitIdentity DescribeUnit(const std::string& devicePath);

}  // namespace velk::record
