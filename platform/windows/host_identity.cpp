#include "platform/host_identity.h"

#include <windows.h>

#include <cstdlib>

#include "platform/windows/wide.h"

namespace plat {

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "unknown";
  return win::Narrow(std::wstring(name, size));
}

std::string LoginName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (GetUserNameW(name, &size) && size > 1) return win::Narrow(std::wstring(name, size - 1));
  const char* variable = std::getenv("USERNAME");
  if (variable != nullptr && *variable != '\0') return variable;
  return "unknown";
}

}  // namespace plat
