/*
 * Builds in memory the two structures that open a FAT volume: the reserved area with its boot
 * sector, and the allocation table. Both take their sizes and FAT type from the same Layout, so
 * they agree only when given the same one. FatTable starts zeroed, which marks clusters free, and
 * Chain records a contiguous run through Set, which alone knows how wide an entry is.
 * MakeReservedArea fills the fields common to all types, then those of the type, and on FAT32
 * copies the finished sectors to their backup place last.
 */
#include "components/fatengine/fat_boot.h"

#include <algorithm>
#include <cstring>

#include "components/fatengine/fat_bytes.h"

namespace fat {

FatTable::FatTable(const Layout& layout)
    : layout_(layout),
      bytes_(static_cast<std::size_t>(layout.fatSectors) * layout.bytesPerSector, 0) {
  const std::uint32_t eoc = layout.EndOfChain();
  Set(0, (eoc & ~0xFFu) | 0xF8);  // the media byte in the low bits
  Set(1, eoc);
}

void FatTable::Set(std::uint32_t cluster, std::uint32_t value) {
  switch (layout_.type) {
    case FatType::kFat12: {
      // Twelve bits per entry: an entry may straddle two bytes (and two
      // sectors); the neighbour's half byte is kept.
      const std::size_t at = cluster + cluster / 2;
      // Cluster 2 starts at byte 3 and cluster 3 at byte 4, sharing byte 4. Storing 0xABC in
      // cluster 3 puts C in the high half of byte 4 and 0xAB in byte 5.
      if (cluster & 1) {
        bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value & 0x0F) << 4));
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
      break;
    }
    case FatType::kFat16:
      St16(&bytes_[static_cast<std::size_t>(cluster) * 2], value);
      break;
    case FatType::kFat32:
      St32(&bytes_[static_cast<std::size_t>(cluster) * 4], value);
      break;
  }
}

// Links count neighbouring clusters: first 5 and count 3 give 5 to 6, 6 to 7, and an end mark in
// 7. Comparing k + 1 with count keeps a count of zero from wrapping, and nothing is written then.
void FatTable::Chain(std::uint32_t first, std::uint64_t count) {
  for (std::uint64_t k = 0; k + 1 < count; ++k) {
    const auto cluster = first + static_cast<std::uint32_t>(k);
    Set(cluster, cluster + 1);
  }
  if (count > 0) Set(first + static_cast<std::uint32_t>(count - 1), layout_.EndOfChain());
}

std::vector<std::uint8_t> MakeReservedArea(const Layout& layout, const std::string& labelText,
                                           std::uint32_t volumeId, std::uint32_t usedClusters) {
  const std::uint32_t bps = layout.bytesPerSector;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(layout.reservedSectors) * bps, 0);
  std::uint8_t* b = area.data();
  const bool f32 = layout.type == FatType::kFat32;
  b[bpb::kJump] = 0xEB;
  // The jump's distance counts from byte 2, so it lands on the boot code at byte 90 on FAT32 and
  // 62 otherwise.
  b[bpb::kJump + 1] = f32 ? 0x58 : 0x3C;
  b[bpb::kJump + 2] = 0x90;
  std::memcpy(b + bpb::kOemName, "VELKSN  ", 8);
  St16(b + bpb::kBytesPerSector, bps);
  b[bpb::kSecPerCluster] = static_cast<std::uint8_t>(layout.sectorsPerCluster);
  St16(b + bpb::kReserved, layout.reservedSectors);
  b[bpb::kNumFats] = static_cast<std::uint8_t>(layout.numFats);
  St16(b + bpb::kRootEntries, layout.rootEntries);
  // Just one of the two total fields is set; the other stays zero from the fill, which sends a
  // reader to the one in use.
  if (!f32 && layout.totalSectors < 65536)
    St16(b + bpb::kTotalSec16, layout.totalSectors);
  else
    St32(b + bpb::kTotalSec32, layout.totalSectors);
  b[bpb::kMedia] = 0xF8;
  if (!f32) St16(b + bpb::kFatSize16, layout.fatSectors);
  St16(b + bpb::kSecPerTrack, 32);
  St16(b + bpb::kHeads, 64);
  St32(b + bpb::kHidden, 0);
  char label[11];
  std::memset(label, ' ', sizeof label);
  // A longer label is cut at 11 bytes, a shorter one keeps its space padding.
  std::memcpy(label, labelText.data(), std::min<std::size_t>(labelText.size(), 11));
  // The boot code only says it cannot boot: int 18h, then halt in a loop.
  static constexpr std::uint8_t kBootCode[] = {0xCD, 0x18, 0xEB, 0xFE};
  if (f32) {
    St32(b + bpb::kFatSize32, layout.fatSectors);
    St16(b + bpb::kExtFlags, 0);
    St16(b + bpb::kFsVersion, 0);
    St32(b + bpb::kRootCluster, layout.rootCluster);
    St16(b + bpb::kFsInfoSector, 1);
    St16(b + bpb::kBackupBoot, 6);
    b[bpb::kDrive32] = 0x80;
    b[bpb::kBootSig32] = 0x29;
    St32(b + bpb::kVolId32, volumeId);
    std::memcpy(b + bpb::kLabel32, label, 11);
    std::memcpy(b + bpb::kFsType32, "FAT32   ", 8);
    std::memcpy(b + bpb::kBootCode32, kBootCode, sizeof kBootCode);
  } else {
    b[bpb::kDrive16] = 0x80;
    b[bpb::kBootSig16] = 0x29;
    St32(b + bpb::kVolId16, volumeId);
    std::memcpy(b + bpb::kLabel16, label, 11);
    std::memcpy(b + bpb::kFsType16, layout.type == FatType::kFat12 ? "FAT12   " : "FAT16   ", 8);
    std::memcpy(b + bpb::kBootCode16, kBootCode, sizeof kBootCode);
  }
  b[bpb::kSignature] = 0x55;
  b[bpb::kSignature + 1] = 0xAA;
  if (f32) {
    std::uint8_t* info = b + bps;
    St32(info + fsinfo::kLeadSig, 0x41615252);
    St32(info + fsinfo::kStructSig, 0x61417272);
    St32(info + fsinfo::kFreeCount, layout.clusterCount - usedClusters);
    // Cluster numbers start at 2 and the used ones are taken to be packed from there, so 10 used
    // clusters make 12 the next free. A full volume gets the value for unknown.
    St32(info + fsinfo::kNextFree,
         usedClusters < layout.clusterCount ? usedClusters + 2 : 0xFFFFFFFF);
    St32(info + fsinfo::kTrailSig, 0xAA550000);
    // Must follow every write to sectors 0 and 1, and needs at least 8 reserved sectors; the 6
    // matches the backup sector named in the boot sector.
    std::memcpy(b + 6 * bps, b, 2 * bps);  // backups of both at sectors 6 and 7
  }
  return area;
}

}  // namespace fat
