#include "device/sim_folder.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/debug_out.h"
#include "platform/settings_table.h"
#include "platform/socket_folder.h"
#include "wire/sim_names.h"

namespace velk {

namespace {
// Negative leaves the choice to the environment.
std::atomic<int> g_simulation{-1};
}

std::string SimFolder() { return wire::SimFolderPath(); }

bool PrepareSimFolder(const std::string& folder) {
  std::string problem;
  if (plat::PreparePrivateFolder(folder, problem)) return true;
  // Printing may change errno, which the caller reads after a false return.
  const int error = errno;
  plat::DebugPrintf("simulator folder: %s", problem.c_str());
  errno = error;
  return false;
}

bool SimulationEnabled() {
  const int forced = g_simulation.load();
  if (forced >= 0) return forced != 0;
  const char* value = plat::EnvironmentValue(plat::kEnvSimulation);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

void SetSimulationEnabled(int enabled) { g_simulation.store(enabled); }

}  // namespace velk
