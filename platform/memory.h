// Memory helpers for large, freshly allocated buffers.
#pragma once

#include <cstddef>

namespace plat {

// Maps in the pages that lie wholly inside [data, data + size) for writing,
// in one call instead of one page fault per page, and asks for huge pages
// where the system grants them on request. Worth it only for a large buffer
// that is about to be filled completely (a list's entries): first touches
// of fresh pages are what such a fill costs most, above all in a virtual
// machine. Only a hint: where the facility is missing it does nothing, and
// it never changes the contents. Buffers under 2 MiB are left alone.
void PrefaultForWrite(void* data, std::size_t size);

}  // namespace plat
