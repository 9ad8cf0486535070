// The operator's texts about devices the station cannot use.
#pragma once

#include <cstdint>
#include <string>

#include "device/unit_identity.h"

namespace velk {

// Why the device at path cannot be opened (the transport's result) and what
// to check, laid out for the log, the path on a line of its own.
std::string UnopenedDeviceText(const std::string& path, std::int32_t result);

// The unit just burned is back at path: it is not burned automatically. A
// USB unit's identity follows its path, which changed when it came back.
std::string SameUnitBackText(const std::string& path, const UnitIdentity& identity);

}  // namespace velk
