/*
 * Finds a name for the machine and one for the user, trying one source after another so that
 * neither function returns an empty string.
 */
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/host_identity.h"

namespace plat {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back from the call: a cut name may come without a terminator, and the zeroed
  // last byte then ends it.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

std::string LoginName() {
  char name[LOGIN_NAME_MAX + 1] = {};
  if (getlogin_r(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit. Should an entry need more room than this, getpwuid_r
  // fails and the environment is asked next.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "uid " + std::to_string(getuid());
}

}  // namespace plat
