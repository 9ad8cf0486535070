// Step times for profiles of the station's own work. A mark ends a named
// step; when the environment holds VELKSN_STEP_TIMES=FILE, each mark
// appends a line "NAME MICROSECONDS" to FILE, the time since the previous
// mark of the same thread (the first: since the file was opened). Without
// it a mark costs one test of a flag.
#pragma once

namespace plat {

// Starts a sequence of steps: its line gives the time since the previous
// mark as well, which a profile reads as the gap between sequences.
void MarkStep(const char* name);

}  // namespace plat
