/*
 * Reports whether a stream leads to a character device; null gives false.
 */
#include "platform/terminal.h"

#include <io.h>

namespace plat {

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? _fileno(stream) : -1;
  return fd >= 0 && _isatty(fd) != 0;
}

}  // namespace plat
