#include <cstdio>

#include "platform/debug_out.h"

namespace plat {

void WriteDebugChannel(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace plat
