// Simulated devices are served on Unix sockets on Linux; Windows (and wine)
// reach them over loopback TCP instead, announced by regular files in the
// same per-user folder. So the folder is real here, and it never holds a
// socket this build can use.
#include "platform/socket_folder.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/windows/wide.h"

namespace plat {

std::string UserRuntimeFolder(const std::string& name) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local != nullptr && *local != '\0') return std::string(local) + "\\" + name;
  const char* temp = std::getenv("TEMP");
  return std::string(temp != nullptr && *temp != '\0' ? temp : ".") + "\\" + name;
}

bool PreparePrivateFolder(const std::string& folder, std::string& problem) {
  // A new folder takes the default security of its parent; under the
  // user's profile that is the user's alone. An existing one must be a
  // real folder, not a link or junction that leads elsewhere.
  if (CreateDirectoryW(win::Widen(folder).c_str(), nullptr)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    const DWORD error = GetLastError();
    problem = "cannot create the folder " + folder + ": " + win::SystemMessage(error);
    errno = win::ErrnoOf(error);
    return false;
  }
  if (KindOfEntry(folder) != FileKind::kDirectory) {
    problem = folder + " is not a folder of its own";
    errno = EPERM;
    return false;
  }
  return true;
}

std::vector<std::string> ListSockets(const std::string& folder) {
  (void)folder;
  return {};
}

std::vector<std::string> ListSocketsAndFiles(const std::string& folder) {
  std::vector<std::string> names;
  DirListing listing;
  if (!listing.Open(folder)) return names;
  ListedEntry entry;
  while (listing.Next(entry)) {
    if (entry.isDirectory || entry.name == "." || entry.name == "..") continue;
    if (KindOfEntry(folder + "\\" + entry.name) == FileKind::kRegular) names.push_back(entry.name);
  }
  return names;
}

SocketState ProbeSocket(const std::string& path) {
  (void)path;
  return SocketState::kOther;
}

}  // namespace plat
