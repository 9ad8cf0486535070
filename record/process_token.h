// What names a station's process to the pool's claims: drawn at random,
// so that a station can tell its own sessions from another station of the
// same name.
#pragma once

#include <string>

namespace velk::record {

// A token drawn at random (64 bits, in decimal).
std::string DrawProcessToken();

}  // namespace velk::record
