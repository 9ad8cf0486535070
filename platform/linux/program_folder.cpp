/*
 * Finds the folder the program runs from and the one for a user's data. Both come back with a
 * closing slash, or empty when unknown, and neither is created here.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>

namespace plat {

std::string RunningProgramFolder() {
  char buffer[4096];
  // readlink adds no ending zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string UserDataFolder(std::string_view name) {
  std::string lower(name);
  // Only ASCII letters change, so UTF-8 bytes stay whole whatever the locale.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // As the XDG base directory rules have it, a relative XDG_DATA_HOME is invalid
  // and passed over.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/" + lower + "/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/" + lower + "/";
  return {};
}

}  // namespace plat
