#include "device/sim_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace velk {

namespace {
std::atomic<int> g_simulation{-1};
}

std::string SimFolder() {
  const char* dir = std::getenv("VELKSN_SIM_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/velksn-sim";
  return "/tmp/velksn-sim-" + std::to_string(getuid());
}

bool PrepareSimFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  // Sockets in a folder that someone else controls could be anybody's.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool SimulationEnabled() {
  const int forced = g_simulation.load();
  if (forced >= 0) return forced != 0;
  const char* value = std::getenv("VELKSN_SIMULATION");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

void SetSimulationEnabled(int enabled) { g_simulation.store(enabled); }

}  // namespace velk
