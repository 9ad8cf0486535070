#include "platform/paths.h"

#include <cstring>
#include <mutex>

#include "platform/codepage.h"

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_override;
std::string g_station;  // empty: the program folder is the station folder

// A path that starts at the root (or, on Windows, at a drive or a share).
bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  // Stored paths keep backslashes: one at the start is the root here too.
  if (path[0] == '/' || path[0] == '\\') return true;
  return kPathSeparator == '\\' && path.size() >= 2 && path[1] == ':';
}

// folder + name into dest (260 bytes); see ProgramFilePath.
int FolderFilePath(const std::string& folder, const char* name, char* dest) {
  if (dest == nullptr) return 0;
  std::string path = folder;
  if (name != nullptr) path += name;
  // A path that does not fit is refused rather than cut: a cut path would
  // name some other file.
  if (path.empty() || path.size() >= kMaxPath) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

}  // namespace

bool IsDeviceName(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = FoldUpper(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 &&
         (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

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

std::string StationFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_station.empty()) return g_station;
  }
  return ProgramFolder();
}

void SetStationFolder(std::string folder) {
  if (!folder.empty() && !IsPathSeparator(folder.back())) folder += kPathSeparator;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_station = std::move(folder);
}

std::string StationRelativePath(std::string_view path) {
  std::string station;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    station = g_station;
  }
  if (station.empty() || path.empty() || IsAbsolutePath(path)) return std::string(path);
  return station + std::string(path);
}

}  // namespace plat

int ProgramFilePath(const char* name, char* dest) {
  return plat::FolderFilePath(plat::ProgramFolder(), name, dest);
}

int StationFilePath(const char* name, char* dest) {
  return plat::FolderFilePath(plat::StationFolder(), name, dest);
}
