// Where everything lies on a FAT volume, and how the engine chooses that for
// a volume it writes. The FAT type follows the cluster count alone, the way
// every reader decides it.
#pragma once

#include <cstdint>
#include <string>

namespace fat {

enum class FatType { kFat12 = 12, kFat16 = 16, kFat32 = 32 };

// Cluster-count bounds. Readers call a volume FAT12 below 4085 clusters and
// FAT32 from 65525 on; written volumes keep clear of the edges some drivers
// get wrong, the way mkfs.fat does.
inline constexpr std::uint32_t kFat12ReadMax = 4084;   // FAT12 when count <= this
inline constexpr std::uint32_t kFat16ReadMax = 65524;  // FAT16 when count <= this
inline constexpr std::uint32_t kFat16WriteMin = 4087;
inline constexpr std::uint32_t kFat32WriteMin = 65529;

struct Layout {
  FatType type = FatType::kFat12;
  std::uint32_t bytesPerSector = 512;
  std::uint32_t sectorsPerCluster = 1;
  std::uint32_t reservedSectors = 1;
  std::uint32_t numFats = 2;
  std::uint32_t fatSectors = 0;   // sectors of one FAT
  std::uint32_t rootEntries = 0;  // FAT12/16 root directory entries; 0 on FAT32
  std::uint32_t rootSectors = 0;  // sectors of the FAT12/16 root directory
  std::uint32_t totalSectors = 0;
  std::uint32_t clusterCount = 0;  // data clusters, numbered 2 .. clusterCount + 1
  std::uint32_t rootCluster = 0;   // FAT32 root directory's first cluster

  std::uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  std::uint64_t FatOffset(std::uint32_t copy) const {
    return (static_cast<std::uint64_t>(reservedSectors) +
            static_cast<std::uint64_t>(copy) * fatSectors) *
           bytesPerSector;
  }
  std::uint64_t RootOffset() const { return FatOffset(numFats); }
  std::uint64_t FirstDataSector() const {
    return static_cast<std::uint64_t>(reservedSectors) +
           static_cast<std::uint64_t>(numFats) * fatSectors + rootSectors;
  }
  std::uint64_t ClusterOffset(std::uint32_t cluster) const {
    return (FirstDataSector() + static_cast<std::uint64_t>(cluster - 2) * sectorsPerCluster) *
           bytesPerSector;
  }
  std::uint64_t VolumeBytes() const {
    return static_cast<std::uint64_t>(totalSectors) * bytesPerSector;
  }
  // The end-of-chain value written, and the first value readers take as end.
  std::uint32_t EndOfChain() const;
  std::uint32_t EndThreshold() const;
};

// What a writer asks for.
enum class TypeRequest {
  kBySize,  // FAT16 whenever the size allows it, FAT12 below, FAT32 above
  kFat12,   // exactly FAT12, or refused
  kFat16,   // exactly FAT16, or refused
  kFat32,   // exactly FAT32, or refused
};

// Plans a volume of volumeBytes (rounded down to whole 512-byte sectors).
// Returns true and fills layout; false with a reason in why when the size
// cannot hold the requested type (or any volume at all).
bool PlanLayout(std::uint64_t volumeBytes, TypeRequest request, Layout& layout, std::string& why);

const char* TypeName(FatType type);

}  // namespace fat
