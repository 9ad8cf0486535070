/*
 * Formats diagnostic lines and hands them to an installed sink or, without one, to the system's
 * debug channel. One mutex guards both the sink and each write, so writes from several threads
 * take turns.
 */
#include "platform/debug_out.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/codepage.h"

namespace plat {
namespace {

std::mutex g_mutex;
DebugSink g_sink;

}  // namespace

void DebugWrite(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    // The sink runs with g_mutex held, and that mutex is not recursive: a sink must not call
    // DebugWrite, DebugPrintf or SetDebugSink.
    g_sink(text);
    return;
  }
  WriteDebugChannel(text);
}

void DebugPrintf(const char* format, ...) {
  char buffer[kDebugLineMax + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  std::string_view text(buffer);
  // vsnprintf cuts by bytes; never leave half a character behind.
  text = text.substr(0, FitLength(text, kDebugLineMax));
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  std::string line(text);
  line += "\r\n";
  DebugWrite(line);
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DebugSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

}  // namespace plat
