#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/debug_out.h"
#include "platform/settings_table.h"

namespace plat {

bool DebugToStandardError() {
  const char* value = EnvironmentValue(kEnvDebug);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void WriteDebugChannel(std::string_view text) {
  const std::string line(text);  // OutputDebugStringA wants a terminated text
  OutputDebugStringA(line.c_str());
  // The variable is read again for each write.
  if (DebugToStandardError()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace plat
