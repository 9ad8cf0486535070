#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/debug_out.h"

namespace plat {

void WriteDebugChannel(std::string_view text) {
  const std::string line(text);  // OutputDebugStringA wants a terminated text
  OutputDebugStringA(line.c_str());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace plat
