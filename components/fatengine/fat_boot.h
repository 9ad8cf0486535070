// The fixed structures at the start of a volume a writer produces: the
// reserved area (boot sector; on FAT32 also FSInfo and their backups) and
// the file allocation table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/fatengine/fat_layout.h"

namespace fat {

// One FAT as bytes, with entries 0 and 1 set (media byte, end of chain).
class FatTable {
 public:
  explicit FatTable(const Layout& layout);
  // Sets the entry of cluster (which must be within the layout's clusters).
  void Set(std::uint32_t cluster, std::uint32_t value);
  // Links count clusters from first, one after the other, ending the chain.
  void Chain(std::uint32_t first, std::uint64_t count);
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  const Layout& layout_;
  std::vector<std::uint8_t> bytes_;
};

// The reserved sectors: the boot sector with label (at most 11 characters,
// already upper-cased) and volumeId, media 0xF8, 32 sectors per track and
// 64 heads, and on FAT32 the FSInfo sector (free count and next free
// cluster from usedClusters, given out from cluster 2 on) with both copied
// to sectors 6 and 7. Sector 2 stays empty: its bytes 1024..1027 are
// overwritten in transit.
std::vector<std::uint8_t> MakeReservedArea(const Layout& layout, const std::string& label,
                                           std::uint32_t volumeId, std::uint32_t usedClusters);

}  // namespace fat
