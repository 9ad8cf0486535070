#include "platform/paths.h"

#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string RealProgramFolder() {
#if defined(__linux__)
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
#else
  return {};
#endif
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string out(path);
  if (kPathSeparator != '\\') {
    for (char& c : out) {
      if (c == '\\') c = kPathSeparator;
    }
  }
  return out;
}

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  static const std::string folder = RealProgramFolder();
  return folder;
}

void SetProgramFolderForTesting(std::string folder) {
  if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = std::move(folder);
}

}  // namespace plat

int ProgramFilePath(const char* name, char* dest) {
  if (dest == nullptr) return 0;
  std::string path = plat::ProgramFolder();
  if (name != nullptr) path += name;
  // A path that does not fit is refused rather than cut: a cut path would
  // name some other file.
  if (path.empty() || path.size() >= plat::kMaxPath) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}
