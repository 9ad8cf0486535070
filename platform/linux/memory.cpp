#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

void PrefaultForWrite(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Whole pages only: the pages at the edges may belong to other objects.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  // Below a huge page's size the faults cost little; leave such buffers alone.
  if (data == nullptr || last <= first || last - first < (std::uintptr_t{2} << 20)) return;
#if defined(MADV_HUGEPAGE)
  // Only the 2 MiB blocks wholly inside the range can become huge pages, so
  // nothing outside the buffer is made resident.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  // Fails harmlessly (EINVAL) on kernels older than 5.14; the pages then
  // fault in one by one as they are written.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace plat
