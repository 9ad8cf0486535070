#include "wire/sim_names.h"

#include <cstdlib>

#include "platform/settings_table.h"
#include "platform/socket_folder.h"

namespace velk::wire {

namespace {

constexpr std::string_view kPendingSuffix = ".new";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string SimFolderPath() {
  const char* dir = plat::EnvironmentValue(plat::kEnvSimDir);
  if (dir != nullptr && *dir != '\0') return dir;
  return plat::UserRuntimeFolder("velksn-sim");
}

std::string DeviceSocketName(std::string_view device) {
  return std::string(device) + std::string(kSocketSuffix);
}

std::string DeviceSerialName(std::string_view device) { return std::string(device) + ".serial"; }

std::string SerialPathOfSocket(std::string_view socketPath) {
  const std::size_t slash = socketPath.rfind('/');
  const std::string_view entry =
      slash == std::string_view::npos ? socketPath : socketPath.substr(slash + 1);
  // Passing this proves the path ends in the suffix, so the subtraction below cannot wrap.
  if (!IsDeviceSocketName(entry)) return "";
  return std::string(socketPath.substr(0, socketPath.size() - kSocketSuffix.size())) + ".serial";
}

std::string PendingSocketName(std::string_view device) {
  return "." + DeviceSocketName(device) + std::string(kPendingSuffix);
}

bool IsDeviceSocketName(std::string_view entry) {
  return entry.size() > kSocketSuffix.size() && entry.front() != '.' &&
         EndsWith(entry, kSocketSuffix);
}

bool IsPendingSocketName(std::string_view entry) {
  if (entry.empty() || entry.front() != '.' || !EndsWith(entry, kPendingSuffix)) return false;
  // ".a.sock.new" leaves "a.sock" and passes. For a bare ".new" the length wraps to npos, and the
  // remaining "new" is refused.
  return IsDeviceSocketName(entry.substr(1, entry.size() - 1 - kPendingSuffix.size()));
}

}  // namespace velk::wire
