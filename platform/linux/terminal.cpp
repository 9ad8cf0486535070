/*
 * Tells whether a stdio stream leads to a terminal; null does not.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace plat {

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? fileno(stream) : -1;
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace plat
