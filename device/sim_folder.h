// The simulator folder: where simulated devices appear, one entry NAME.sock
// per device (its Unix socket, or a file naming its loopback port), and
// where the simulator keeps each device's private area.
#pragma once

#include <string>

namespace velk {

// $VELKSN_SIM_DIR when set, else $XDG_RUNTIME_DIR/velksn-sim, else
// /tmp/velksn-sim-<uid>.
std::string SimFolder();

// Creates folder with mode 0700 when it is missing; an existing folder is
// used as it is when it is a real folder of this user that neither its
// group nor others may write, and refused otherwise, never changed.
// Returns false (errno set, EPERM for a folder that is refused) with a
// debug line that says why.
bool PrepareSimFolder(const std::string& folder);

// Whether the station looks at the simulator folder (enumeration and
// watching): as last set, else VELKSN_SIMULATION set to anything but "" or
// "0".
bool SimulationEnabled();
// 1 on, 0 off, -1 back to the environment. A watcher already running keeps
// what it was started with.
void SetSimulationEnabled(int enabled);

}  // namespace velk
