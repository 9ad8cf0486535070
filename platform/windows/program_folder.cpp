/*
 * Finds the folder of the running executable and the user's data folder under LOCALAPPDATA, each
 * returned with a trailing separator, or empty when it cannot be told.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace plat {

std::string RunningProgramFolder() {
  // Long paths exceed MAX_PATH: grow until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A name that was cut short returns the full buffer size, so only a smaller n means a whole
    // path.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    // Doubling from 260 reaches 33280, the last size tried.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return win::Narrow(path.substr(0, slash + 1));
}

std::string UserDataFolder(std::string_view name) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || local[0] == '\0') return {};
  std::string folder(local);
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + std::string(name) + "\\";
}

}  // namespace plat
