#include "platform/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace plat {
namespace {

// The kernel keeps at most this many bytes of a process's command name.
constexpr std::size_t kCommLength = 15;

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The executable file name of a process: the last part of its program
// file's path. Another user's process hides that path; its command name,
// which the kernel cuts to 15 bytes, stands in then. Empty when the process
// has gone meanwhile.
std::string ExecutableName(const std::string& procDir, bool& cut) {
  cut = false;
  char target[4096];
  const ssize_t n = readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string_view path(target, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted) {
      path.remove_suffix(kDeleted.size());
    }
    return std::string(BaseName(path));
  }
  std::FILE* f = std::fopen((procDir + "/comm").c_str(), "re");
  if (f == nullptr) return {};
  char comm[64] = {};
  const bool read = std::fgets(comm, sizeof comm, f) != nullptr;
  std::fclose(f);
  if (!read) return {};
  std::string name(comm);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  cut = name.size() >= kCommLength;
  return name;
}

// Whether the process has ended and only waits to be reaped (a zombie): its
// state in /proc/PID/stat, the field after the command name in brackets.
bool HasEnded(const std::string& procDir) {
  std::FILE* f = std::fopen((procDir + "/stat").c_str(), "re");
  if (f == nullptr) return true;  // gone meanwhile
  char stat[512] = {};
  const std::size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  const std::string_view text(stat, n);
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

int IsProcessRunning(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const std::string wanted = FoldUpper(name);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  const long self = static_cast<long>(getpid());
  int found = 0;
  while (const dirent* entry = readdir(proc)) {
    if (!IsPid(entry->d_name) || std::strtol(entry->d_name, nullptr, 10) == self) continue;
    bool cut = false;
    const std::string exe = ExecutableName(std::string("/proc/") + entry->d_name, cut);
    if (exe.empty()) continue;
    const std::string folded = FoldUpper(exe);
    // A cut command name can only tell that the name begins the same way.
    const bool match =
        cut ? wanted.size() >= folded.size() && wanted.compare(0, folded.size(), folded) == 0
            : folded == wanted;
    // A copy that ended but was never reaped runs no more.
    if (match && !HasEnded(std::string("/proc/") + entry->d_name)) {
      found = 1;
      break;
    }
  }
  closedir(proc);
  return found;
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace plat
