// Little-endian loads and stores for on-disk FAT structures. Fields are
// always encoded and decoded one by one through these, never by casting a
// structure onto the bytes.
#pragma once

#include <cstdint>

namespace fat {

inline std::uint16_t Ld16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Ld32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void St16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void St32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Boot sector (BIOS parameter block) offsets, in bytes from the sector start.
namespace bpb {
inline constexpr int kJump = 0;             // 3 bytes
inline constexpr int kOemName = 3;          // 8 bytes
inline constexpr int kBytesPerSector = 11;  // 16 bit
inline constexpr int kSecPerCluster = 13;   // 8 bit
inline constexpr int kReserved = 14;        // 16 bit, sectors
inline constexpr int kNumFats = 16;         // 8 bit
inline constexpr int kRootEntries = 17;     // 16 bit, 0 on FAT32
inline constexpr int kTotalSec16 = 19;      // 16 bit, 0 when kTotalSec32 holds it
inline constexpr int kMedia = 21;           // 8 bit
inline constexpr int kFatSize16 = 22;       // 16 bit, sectors; 0 on FAT32
inline constexpr int kSecPerTrack = 24;     // 16 bit
inline constexpr int kHeads = 26;           // 16 bit
inline constexpr int kHidden = 28;          // 32 bit, sectors
inline constexpr int kTotalSec32 = 32;      // 32 bit
// FAT12/16 extended fields.
inline constexpr int kDrive16 = 36;    // 8 bit
inline constexpr int kBootSig16 = 38;  // 8 bit, 0x29
inline constexpr int kVolId16 = 39;    // 32 bit
inline constexpr int kLabel16 = 43;    // 11 bytes
inline constexpr int kFsType16 = 54;   // 8 bytes
inline constexpr int kBootCode16 = 62;
// FAT32 extended fields.
inline constexpr int kFatSize32 = 36;     // 32 bit, sectors
inline constexpr int kExtFlags = 40;      // 16 bit
inline constexpr int kFsVersion = 42;     // 16 bit
inline constexpr int kRootCluster = 44;   // 32 bit
inline constexpr int kFsInfoSector = 48;  // 16 bit
inline constexpr int kBackupBoot = 50;    // 16 bit
inline constexpr int kDrive32 = 64;       // 8 bit
inline constexpr int kBootSig32 = 66;     // 8 bit, 0x29
inline constexpr int kVolId32 = 67;       // 32 bit
inline constexpr int kLabel32 = 71;       // 11 bytes
inline constexpr int kFsType32 = 82;      // 8 bytes
inline constexpr int kBootCode32 = 90;
inline constexpr int kSignature = 510;  // 0x55 0xAA
}  // namespace bpb

// FAT32 FSInfo sector offsets.
namespace fsinfo {
inline constexpr int kLeadSig = 0;      // 0x41615252
inline constexpr int kStructSig = 484;  // 0x61417272
inline constexpr int kFreeCount = 488;  // 32 bit, clusters
inline constexpr int kNextFree = 492;   // 32 bit, cluster
inline constexpr int kTrailSig = 508;   // 0xAA550000
}  // namespace fsinfo

// Directory entry offsets (32-byte entries).
namespace dirent {
inline constexpr int kSize = 32;
inline constexpr int kName = 0;        // 11 bytes, 8.3 padded with blanks
inline constexpr int kAttr = 11;       // 8 bit
inline constexpr int kCase = 12;       // 8 bit: 0x08 base lower, 0x10 extension lower
inline constexpr int kCrtTenth = 13;   // 8 bit, 10 ms units (0..199)
inline constexpr int kCrtTime = 14;    // 16 bit
inline constexpr int kCrtDate = 16;    // 16 bit
inline constexpr int kAccDate = 18;    // 16 bit
inline constexpr int kClusterHi = 20;  // 16 bit
inline constexpr int kWrtTime = 22;    // 16 bit
inline constexpr int kWrtDate = 24;    // 16 bit
inline constexpr int kClusterLo = 26;  // 16 bit
inline constexpr int kFileSize = 28;   // 32 bit, bytes
// Long-name slot fields.
inline constexpr int kLfnOrdinal = 0;    // 8 bit, 0x40 on the last slot
inline constexpr int kLfnChars1 = 1;     // 5 UTF-16 units
inline constexpr int kLfnType = 12;      // 8 bit, 0
inline constexpr int kLfnChecksum = 13;  // 8 bit
inline constexpr int kLfnChars2 = 14;    // 6 UTF-16 units
inline constexpr int kLfnCluster = 26;   // 16 bit, 0
inline constexpr int kLfnChars3 = 28;    // 2 UTF-16 units
}  // namespace dirent

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kCaseLowerBase = 0x08;
inline constexpr std::uint8_t kCaseLowerExt = 0x10;

}  // namespace fat
