#include "platform/memory.h"

namespace plat {

// Windows commits the pages of a large allocation as they are first
// touched and has no call to map a range in ahead; the hint does nothing.
void PrefaultForWrite(void* data, std::size_t size) {
  (void)data;
  (void)size;
}

}  // namespace plat
