// Simulated devices are served on Unix sockets, which this Windows build
// does not have (and wine does not offer): the simulator link comes to
// Windows over loopback TCP. Until then there is no socket folder here.
#include "platform/socket_folder.h"

#include <cerrno>
#include <cstdlib>

namespace plat {

std::string UserRuntimeFolder(const std::string& name) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local != nullptr && *local != '\0') return std::string(local) + "\\" + name;
  const char* temp = std::getenv("TEMP");
  return std::string(temp != nullptr && *temp != '\0' ? temp : ".") + "\\" + name;
}

bool PreparePrivateFolder(const std::string& folder, std::string& problem) {
  problem = "simulated devices are not available in the Windows build yet (no socket folder " +
            folder + ")";
  errno = ENOSYS;
  return false;
}

std::vector<std::string> ListSockets(const std::string& folder) {
  (void)folder;
  return {};
}

SocketState ProbeSocket(const std::string& path) {
  (void)path;
  return SocketState::kOther;
}

}  // namespace plat
