// The process list: which programs run on the machine besides this one.
#pragma once

#include <cstdint>

namespace plat {

// 1 when a process other than this one runs a program whose executable file
// name equals name without regard to letter case (double-byte characters
// kept whole), else 0; also 0 when the process list cannot be read.
int IsProcessRunning(const char* name);

// This process's id.
std::uint32_t CurrentProcessId();

}  // namespace plat
