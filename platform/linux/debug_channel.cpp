#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/debug_out.h"
#include "platform/settings_table.h"

namespace plat {
namespace {

std::once_flag g_open;

}  // namespace

bool DebugToStandardError() {
  const char* value = EnvironmentValue(kEnvDebug);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void WriteDebugChannel(std::string_view text) {
  // The system log keeps the lines for the developer; an operator who
  // started the station from a shell does not see them scroll past.
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) {
    std::call_once(g_open, [] { openlog("VelkSN", LOG_PID, LOG_USER); });
    syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
  }
  if (DebugToStandardError()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace plat
