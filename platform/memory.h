// Memory helpers for large, freshly allocated buffers.
#pragma once

#include <cstddef>

namespace plat {

// Maps in the pages that lie wholly inside [data, data + size) for writing,
// in one call instead of one page fault per page, which matters when a large
// buffer is about to be filled (a list file, its decoded entries). Only a
// hint: on systems without the facility it does nothing, and it never
// changes the contents.
void PrefaultForWrite(void* data, std::size_t size);

}  // namespace plat
