// Developer diagnostics. A line is formatted printf-style into at most 4089
// characters, trailing white space is trimmed and CR LF appended; it goes to
// the system's debug channel unless a test has installed a sink.
#pragma once

#include <functional>
#include <string_view>

namespace plat {

inline constexpr std::size_t kDebugLineMax = 4089;

#if defined(__MINGW32__)
// MinGW's C99 printf (the Windows build uses it throughout), whose formats
// include %zu and %lld, not the system's older one.
#define VELK_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define VELK_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define VELK_PRINTF_LIKE(f, a)
#endif

void DebugPrintf(const char* format, ...) VELK_PRINTF_LIKE(1, 2);

// Writes text unchanged (already composed) to the debug channel.
void DebugWrite(std::string_view text);

// The system's debug channel, where DebugWrite goes without a sink (one
// implementation per system): on Linux the system log (syslog, ident
// "VelkSN", facility user, priority debug; the journal takes it in), on
// Windows the debugger's output (what a debugger or DebugView shows); and
// standard error as well when DebugToStandardError.
void WriteDebugChannel(std::string_view text);

// Whether debug lines also go to standard error: only when the environment
// holds VELKSN_DEBUG=1 (for a developer at a shell, and tests that read a
// child's lines).
bool DebugToStandardError();

// Replaces the output channel; an empty function restores the system's.
// Returns the previous sink.
using DebugSink = std::function<void(std::string_view)>;
DebugSink SetDebugSink(DebugSink sink);

}  // namespace plat
