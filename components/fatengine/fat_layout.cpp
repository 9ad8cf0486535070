#include "components/fatengine/fat_layout.h"

namespace fat {

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kRootEntries = 512;
// Reserved sectors: bytes 1024 to 1027 of an image are overwritten in
// transit (the image length travels there), so sector 2 must hold nothing
// the volume needs. On FAT12/16 four reserved sectors keep the first FAT out
// of it; FAT32's 32 reserved sectors hold only the boot sector, FSInfo and
// their backups at 6 and 7.
constexpr std::uint32_t kReserved16 = 4;
constexpr std::uint32_t kReserved32 = 32;
constexpr std::uint32_t kMinSectors = 64;          // 32 KiB, a few clusters of data
constexpr std::uint32_t kMaxClusterBytes = 32768;  // larger clusters trouble some readers
constexpr std::uint32_t kAlignSectors = 8;         // 4 KiB

std::uint32_t EntryBits(FatType type) {
  return type == FatType::kFat12 ? 12 : type == FatType::kFat16 ? 16 : 32;
}

// Fills the FAT size and cluster count for a given type and cluster size.
// False when the fixed areas alone do not fit.
bool Fit(Layout& l) {
  const std::uint32_t bits = EntryBits(l.type);
  l.fatSectors = 1;
  bool aligned = false;
  for (int round = 0; round < 64; ++round) {
    const std::uint64_t fixed = l.FirstDataSector();
    if (fixed >= l.totalSectors) return false;
    const std::uint64_t clusters = (l.totalSectors - fixed) / l.sectorsPerCluster;
    const std::uint64_t fatBytes = ((clusters + 2) * bits + 7) / 8;
    const std::uint64_t need = (fatBytes + l.bytesPerSector - 1) / l.bytesPerSector;
    if (need > l.fatSectors) {
      l.fatSectors = static_cast<std::uint32_t>(need);
      continue;
    }
    // The data area starts on a 4 KiB boundary (more reserved sectors), so
    // clusters line up with flash pages and with the page cache; fewer
    // clusters never need a larger FAT, so one more round settles it.
    const std::uint64_t misalign = fixed % kAlignSectors;
    if (misalign != 0 && !aligned) {
      l.reservedSectors += static_cast<std::uint32_t>(kAlignSectors - misalign);
      aligned = true;
      continue;
    }
    l.clusterCount = static_cast<std::uint32_t>(clusters);
    return l.clusterCount > 0;
  }
  return false;
}

Layout Base(FatType type, std::uint32_t totalSectors, std::uint32_t spc) {
  Layout l;
  l.type = type;
  l.bytesPerSector = kSector;
  l.sectorsPerCluster = spc;
  l.totalSectors = totalSectors;
  l.numFats = 2;
  if (type == FatType::kFat32) {
    l.reservedSectors = kReserved32;
    l.rootEntries = 0;
    l.rootSectors = 0;
    l.rootCluster = 2;
  } else {
    l.reservedSectors = kReserved16;
    l.rootEntries = kRootEntries;
    l.rootSectors = kRootEntries * 32 / kSector;
  }
  return l;
}

// FAT12: the smallest clusters that keep the count in FAT12's range.
bool PlanFat12(std::uint32_t sectors, Layout& out) {
  for (std::uint32_t spc = 1; spc * kSector <= kMaxClusterBytes; spc *= 2) {
    Layout l = Base(FatType::kFat12, sectors, spc);
    if (Fit(l) && l.clusterCount <= kFat12ReadMax) {
      out = l;
      return true;
    }
  }
  return false;
}

// FAT16: clusters of 4 KiB or less, the largest that still give at least
// 4087 clusters (whole pages per cluster where the size allows); for sizes
// where even 4 KiB clusters are too many, the smallest larger clusters that
// keep the count at most 65524.
bool PlanFat16(std::uint32_t sectors, Layout& out) {
  for (std::uint32_t spc = 8; spc >= 1; spc /= 2) {
    Layout l = Base(FatType::kFat16, sectors, spc);
    if (Fit(l) && l.clusterCount >= kFat16WriteMin && l.clusterCount <= kFat16ReadMax) {
      out = l;
      return true;
    }
  }
  for (std::uint32_t spc = 16; spc * kSector <= kMaxClusterBytes; spc *= 2) {
    Layout l = Base(FatType::kFat16, sectors, spc);
    if (!Fit(l)) return false;
    if (l.clusterCount > kFat16ReadMax) continue;
    if (l.clusterCount < kFat16WriteMin) return false;
    out = l;
    return true;
  }
  return false;
}

// FAT32: the largest clusters up to 4 KiB that still give at least 65529
// clusters (fewer clusters, a smaller FAT, a faster build).
bool PlanFat32(std::uint32_t sectors, Layout& out) {
  for (std::uint32_t spc = 8; spc >= 1; spc /= 2) {
    Layout l = Base(FatType::kFat32, sectors, spc);
    if (Fit(l) && l.clusterCount >= kFat32WriteMin) {
      out = l;
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t Layout::EndOfChain() const {
  return type == FatType::kFat12 ? 0xFFF : type == FatType::kFat16 ? 0xFFFF : 0x0FFFFFFF;
}
std::uint32_t Layout::EndThreshold() const {
  return type == FatType::kFat12 ? 0xFF8 : type == FatType::kFat16 ? 0xFFF8 : 0x0FFFFFF8;
}

const char* TypeName(FatType type) {
  return type == FatType::kFat12 ? "FAT12" : type == FatType::kFat16 ? "FAT16" : "FAT32";
}

bool PlanLayout(std::uint64_t volumeBytes, TypeRequest request, Layout& layout, std::string& why) {
  const std::uint64_t sectors64 = volumeBytes / kSector;
  if (sectors64 < kMinSectors) {
    why = "volume size " + std::to_string(volumeBytes) + " bytes is too small (at least " +
          std::to_string(kMinSectors * kSector) + " bytes)";
    return false;
  }
  if (sectors64 > 0xFFFFFFFFu) {
    why = "volume size " + std::to_string(volumeBytes) + " bytes is too large";
    return false;
  }
  const auto sectors = static_cast<std::uint32_t>(sectors64);
  const std::string size = std::to_string(volumeBytes) + " bytes";
  switch (request) {
    case TypeRequest::kFat12:
      if (PlanFat12(sectors, layout)) return true;
      why = "FAT12 cannot hold " + size + " (at most 4084 clusters of 32 KiB)";
      return false;
    case TypeRequest::kFat16:
      if (PlanFat16(sectors, layout)) return true;
      why = "FAT16 needs 4087 to 65524 clusters of at most 32 KiB; " + size + " does not give that";
      return false;
    case TypeRequest::kFat32:
      if (PlanFat32(sectors, layout)) return true;
      why = "FAT32 needs at least 65529 clusters; " + size + " is too small for that";
      return false;
    case TypeRequest::kBySize:
      // FAT12 can only fit sizes below FAT16's range, so trying FAT12
      // second never takes a size FAT32 should get.
      if (PlanFat16(sectors, layout) || PlanFat12(sectors, layout) || PlanFat32(sectors, layout)) {
        return true;
      }
      why = "no FAT type fits " + size;
      return false;
  }
  why = "unknown FAT type request";
  return false;
}

}  // namespace fat
