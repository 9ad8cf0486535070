#include "platform/paths.h"

#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_override;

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
  static const std::string folder = RunningProgramFolder();
  return folder;
}

void SetProgramFolderForTesting(std::string folder) {
  if (!folder.empty() && !IsPathSeparator(folder.back())) folder += kPathSeparator;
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
