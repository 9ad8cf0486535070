// What identifies the unit behind a device path, for the burn record.
#pragma once

#include <string>

#include "record/burn_journal.h"

namespace velk::record {

// The unit behind devicePath (station text, "usb:..." or "sim:<socket
// path>"): for a USB device its port path and serial string where the
// system knows them (FindUsbUnit, device/unit_identity.h), for a simulated one
// its name (the socket's file name without its suffix, station text) and
// the serial number the simulator keeps for it (SimUnitSerial).
// Anything else keeps only the path. AttemptToRecord (code_page_edge.h)
// converts the station text of an attempt's unit.
UnitIdentity DescribeUnit(const std::string& devicePath);

}  // namespace velk::record
