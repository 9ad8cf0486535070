// Whether a stream the program writes to is a terminal someone watches
// (progress that rewrites its own line only makes sense there).
#pragma once

#include <cstdio>

namespace plat {

// True when stream goes to a terminal (a console on Windows); false for a
// file, a pipe, and a stream that cannot be asked.
bool IsTerminal(std::FILE* stream);

}  // namespace plat
