/*
 * Reads a FAT volume from a block device: checks the boot sector, loads the first FAT into memory,
 * then follows cluster chains to list folders, resolve paths and read file data. Mount must
 * succeed first, since the readers depend on the layout, the loaded table and the device pointer
 * it sets. Lookup descends through ListDirectory, which gets its bytes from ReadDirectoryBytes and
 * Chain; file contents go through FileChain and then ReadFileData. Values from the disk are
 * range-checked before they serve as cluster numbers.
 */
#include "components/fatengine/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "components/fatengine/fat_bytes.h"
#include "components/fatengine/fat_names.h"
#include "platform/codepage.h"

namespace fat {

namespace {

constexpr std::size_t kMaxDirectoryBytes = 65536 * 32;  // FAT's limit per folder

// Zero needs its own test, as 0 & (0 - 1) is also 0; a zero cluster size would later be a divisor.
bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Assembles one long name from its slots; see ListDirectory.
struct LongNameState {
  // Sized by the first slot met, which has the highest ordinal, and then filled from the back to
  // the front.
  std::u16string units;
  int expected = 0;  // next ordinal wanted; 0 when no name is open
  std::uint8_t checksum = 0;
  bool valid = false;

  void Reset() {
    units.clear();
    expected = 0;
    valid = false;
  }

  void Slot(const std::uint8_t* e) {
    static constexpr int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const int ordinal = e[dirent::kLfnOrdinal] & 0x1F;
    const bool last = (e[dirent::kLfnOrdinal] & 0x40) != 0;
    // Ordinals count from 1; a zero would index before the start of units.
    if (ordinal == 0 || e[dirent::kLfnType] != 0) {
      Reset();
      return;
    }
    if (last) {
      Reset();
      // Later slots must match the falling expected ordinal, so their writes stay inside this
      // size.
      units.assign(static_cast<std::size_t>(ordinal) * 13, 0);
      expected = ordinal;
      checksum = e[dirent::kLfnChecksum];
      valid = true;
    } else if (!valid || ordinal != expected || e[dirent::kLfnChecksum] != checksum) {
      Reset();
      return;
    }
    for (int k = 0; k < 13; ++k) {
      units[static_cast<std::size_t>(ordinal - 1) * 13 + static_cast<std::size_t>(k)] =
          static_cast<char16_t>(Ld16(e + kUnitOffsets[k]));
    }
    // Reaches 0 after slot 1, which is what Take requires; any further slot without the 0x40 mark
    // then fails the match and resets.
    expected = ordinal - 1;
  }

  // The finished name when all slots came in order and match the short
  // entry's checksum; empty otherwise.
  std::u16string Take(const ShortName& shortName) {
    std::u16string name;
    if (valid && expected == 0 && checksum == ShortNameChecksum(shortName)) {
      // With no terminator, end is npos and substr keeps the whole text, as for a name that fills
      // its slots exactly.
      const std::size_t end = units.find(u'\0');
      name = units.substr(0, end);
      if (end != std::u16string::npos) {
        // After the terminator only padding may follow.
        for (std::size_t i = end + 1; i < units.size(); ++i) {
          if (units[i] != 0xFFFF) {
            name.clear();
            break;
          }
        }
      }
    }
    // Cleared on every call, matched or not, so a name cannot attach itself to a later entry.
    Reset();
    return name;
  }
};

}  // namespace

// Fields are collected in a local Layout and copied to layout_ only after every check, so a
// refused sector leaves layout_ and label_ as they were.
bool Volume::ParseBootSector(const std::uint8_t* b, std::size_t size) {
  if (size < 512 || b[bpb::kSignature] != 0x55 || b[bpb::kSignature + 1] != 0xAA) return false;
  Layout l;
  l.bytesPerSector = Ld16(b + bpb::kBytesPerSector);
  if (l.bytesPerSector < 512 || l.bytesPerSector > 4096 || !PowerOfTwo(l.bytesPerSector))
    return false;
  l.sectorsPerCluster = b[bpb::kSecPerCluster];
  if (!PowerOfTwo(l.sectorsPerCluster)) return false;
  l.reservedSectors = Ld16(b + bpb::kReserved);
  if (l.reservedSectors == 0) return false;
  l.numFats = b[bpb::kNumFats];
  if (l.numFats < 1 || l.numFats > 4) return false;
  const std::uint32_t root = Ld16(b + bpb::kRootEntries);
  const std::uint32_t total16 = Ld16(b + bpb::kTotalSec16);
  // The 16-bit total wins when it is not zero; otherwise the 32-bit field holds the count.
  l.totalSectors = total16 != 0 ? total16 : Ld32(b + bpb::kTotalSec32);
  if (l.totalSectors == 0) return false;
  const std::uint32_t fat16Size = Ld16(b + bpb::kFatSize16);
  // A zero 16-bit FAT size selects the FAT32 layout whatever the cluster count; the count only
  // separates FAT12 from FAT16 below.
  const bool fat32Layout = fat16Size == 0;
  l.fatSectors = fat32Layout ? Ld32(b + bpb::kFatSize32) : fat16Size;
  if (l.fatSectors == 0) return false;
  if (fat32Layout) {
    if (root != 0) return false;
    l.rootEntries = 0;
    l.rootSectors = 0;
  } else {
    if (root == 0) return false;
    l.rootEntries = root;
    // Rounded up to whole sectors: 20 entries are 640 bytes and take two sectors of 512.
    l.rootSectors = (root * 32 + l.bytesPerSector - 1) / l.bytesPerSector;
  }
  const std::uint64_t firstData = l.FirstDataSector();  // 64-bit: fields can be huge
  // Also keeps the unsigned subtraction below from wrapping.
  if (firstData >= l.totalSectors) return false;
  const std::uint64_t clusters = (l.totalSectors - firstData) / l.sectorsPerCluster;
  // Keeps the highest cluster number, count + 1, at or below 0x0FFFFFF6, under the bad-cluster
  // mark 0x0FFFFFF7.
  if (clusters == 0 || clusters > 0x0FFFFFF5) return false;
  l.clusterCount = static_cast<std::uint32_t>(clusters);
  if (fat32Layout) {
    l.type = FatType::kFat32;
    if (Ld16(b + bpb::kFsVersion) != 0) return false;
    l.rootCluster = Ld32(b + bpb::kRootCluster);
    if (l.rootCluster < 2 || l.rootCluster > l.clusterCount + 1) return false;
  } else {
    if (l.clusterCount > kFat16ReadMax) return false;  // FAT16 entries cannot address them
    l.type = l.clusterCount <= kFat12ReadMax ? FatType::kFat12 : FatType::kFat16;
  }
  // The FAT must have an entry for every cluster.
  const std::uint64_t bits = l.type == FatType::kFat12 ? 12 : l.type == FatType::kFat16 ? 16 : 32;
  // Two entries come before cluster 2, hence the + 2. For 2847 FAT12 clusters, 2849 entries of 12
  // bits round up to 4274 bytes. Next relies on this size for its indexing.
  const std::uint64_t fatBytesNeeded =
      ((static_cast<std::uint64_t>(l.clusterCount) + 2) * bits + 7) / 8;
  if (static_cast<std::uint64_t>(l.fatSectors) * l.bytesPerSector < fatBytesNeeded) return false;
  layout_ = l;

  const int labelAt = fat32Layout ? bpb::kLabel32 : bpb::kLabel16;
  const int sigAt = fat32Layout ? bpb::kBootSig32 : bpb::kBootSig16;
  label_ = "NO NAME";
  // 0x29 says that the label field is present; without it, or with a blank label, "NO NAME" stays.
  if (b[sigAt] == 0x29) {
    std::string text(reinterpret_cast<const char*>(b + labelAt), 11);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty()) label_ = plat::Utf16ToAnsi(plat::AnsiToUtf16(text, plat::OemCodePage()));
  }
  return true;
}

// The device is kept by pointer and must outlive the use of this volume. Remounting drops the old
// device and table first, so a failure leaves nothing mounted.
int Volume::Mount(BlockDevice& device) {
  device_ = nullptr;
  fat_.clear();
  std::uint8_t boot[512];
  if (!device.Read(0, boot, sizeof boot)) return kMountUnreadable;
  if (!ParseBootSector(boot, sizeof boot)) return kMountBadBootSector;
  const std::uint64_t bits = layout_.type == FatType::kFat12   ? 12
                             : layout_.type == FatType::kFat16 ? 16
                                                               : 32;
  const std::uint64_t fatBytes =
      ((static_cast<std::uint64_t>(layout_.clusterCount) + 2) * bits + 7) / 8;
  // The FAT is read whole, so it must lie inside the device: that bounds the
  // memory taken by what the device actually holds.
  const std::uint64_t fatAt = layout_.FatOffset(0);
  // Comparing against the remainder, after fatAt is known to fit, avoids an overflowing sum.
  if (fatAt > device.Size() || fatBytes > device.Size() - fatAt) return kMountUnreadable;
  fat_.resize(static_cast<std::size_t>(fatBytes));
  if (!device.Read(fatAt, fat_.data(), fat_.size())) {
    fat_.clear();
    return kMountUnreadable;
  }
  device_ = &device;
  return kMountOk;
}

// Needs the FAT loaded, which Chain checks before calling. The result for a number out of range,
// 0xFFFFFFFF, is above anything a 12-, 16- or 28-bit entry can hold.
std::uint32_t Volume::Next(std::uint32_t cluster) const {
  if (cluster < 2 || cluster > layout_.clusterCount + 1) return 0xFFFFFFFF;
  switch (layout_.type) {
    case FatType::kFat12: {
      // Entries take one and a half bytes, so neighbours share one: cluster 4 is the low 12 bits
      // at byte 6, cluster 5 the high 12 bits at byte 7.
      const std::size_t at = cluster + cluster / 2;
      const std::uint32_t v = Ld16(&fat_[at]);
      return (cluster & 1) ? v >> 4 : v & 0x0FFF;
    }
    case FatType::kFat16:
      return Ld16(&fat_[static_cast<std::size_t>(cluster) * 2]);
    case FatType::kFat32:
      // The top four bits are reserved and not part of the cluster number.
      return Ld32(&fat_[static_cast<std::size_t>(cluster) * 4]) & 0x0FFFFFFF;
  }
  return 0xFFFFFFFF;
}

// On failure out keeps the clusters walked so far, which ReadDirectoryBytes uses to show part of a
// folder.
bool Volume::Chain(std::uint32_t first, std::uint64_t maxClusters,
                   std::vector<std::uint32_t>& out) const {
  out.clear();
  if (!Mounted()) return false;
  std::uint32_t cluster = first;
  // A chain without repeats cannot exceed the cluster count, so this bound ends a loop even when
  // the caller allows more.
  const std::uint64_t limit = std::min<std::uint64_t>(maxClusters, layout_.clusterCount);
  while (true) {
    if (cluster < 2 || cluster > layout_.clusterCount + 1) return false;
    if (out.size() >= limit) return false;  // longer than allowed, or a loop
    out.push_back(cluster);
    const std::uint32_t next = Next(cluster);
    if (next >= layout_.EndThreshold()) return true;
    cluster = next;  // free, reserved, bad or out-of-range values fail above
  }
}

bool Volume::FileChain(const Entry& file, std::vector<std::uint32_t>& out) const {
  out.clear();
  // Rounded up in 64 bits, since a size near 4 GiB would wrap in 32. With 2048-byte clusters, 5000
  // bytes need 3; a chain of 2 or of 4 is refused.
  const std::uint64_t need =
      (static_cast<std::uint64_t>(file.size) + layout_.ClusterBytes() - 1) / layout_.ClusterBytes();
  if (need == 0) return true;  // an empty file owns no clusters (any it names are ignored)
  if (!Chain(file.firstCluster, need, out)) return false;
  return out.size() == need;
}

bool Volume::ReadFileData(const std::vector<std::uint32_t>& chain, std::uint32_t fileSize,
                          std::uint64_t offset, void* data, std::size_t n) const {
  // Testing offset first keeps fileSize - offset from wrapping.
  if (!Mounted() || offset > fileSize || n > fileSize - offset) return false;
  const std::uint32_t cb = layout_.ClusterBytes();
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const std::uint64_t index = offset / cb;
    if (index >= chain.size()) return false;
    const std::uint32_t within = static_cast<std::uint32_t>(offset % cb);
    // Adjacent clusters are read in one go.
    std::uint64_t run = 1;
    while (index + run < chain.size() && chain[index + run] == chain[index] + run) ++run;
    // With 2048-byte clusters, offset 3000 lies 952 bytes into chain index 1; if the next cluster
    // is adjacent, one read can cover up to 2 * 2048 - 952 = 3144 bytes.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, run * cb - within));
    if (!device_->Read(layout_.ClusterOffset(chain[index]) + within, p, take)) return false;
    p += take;
    offset += take;
    n -= take;
  }
  return true;
}

bool Volume::ReadDirectoryBytes(std::uint32_t firstCluster, std::vector<std::uint8_t>& out) const {
  out.clear();
  if (!Mounted()) return false;
  // Cluster 0 stands for the root. On FAT12/16 that is a fixed area before the data clusters, with
  // no chain to follow; on FAT32 it is an ordinary chain from rootCluster.
  if (firstCluster == 0 && layout_.type != FatType::kFat32) {
    out.resize(static_cast<std::size_t>(layout_.rootEntries) * 32);
    return device_->Read(layout_.RootOffset(), out.data(), out.size());
  }
  const std::uint32_t start = firstCluster == 0 ? layout_.rootCluster : firstCluster;
  std::vector<std::uint32_t> chain;
  const std::uint64_t maxClusters =
      (kMaxDirectoryBytes + layout_.ClusterBytes() - 1) / layout_.ClusterBytes();
  const bool whole = Chain(start, maxClusters, chain);
  // A folder cut short still shows what could be read.
  out.resize(chain.size() * static_cast<std::size_t>(layout_.ClusterBytes()));
  const std::uint32_t cb = layout_.ClusterBytes();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!device_->Read(layout_.ClusterOffset(chain[i]), out.data() + i * cb, cb)) {
      // Keeps only the clusters read in full before the failure.
      out.resize(i * cb);
      return false;
    }
  }
  return whole;
}

// Returns false when the folder could not be read whole, but out still holds the entries found up
// to there.
bool Volume::ListDirectory(std::uint32_t firstCluster, std::vector<Entry>& out) const {
  out.clear();
  std::vector<std::uint8_t> bytes;
  const bool whole = ReadDirectoryBytes(firstCluster, bytes);
  LongNameState lfn;
  for (std::size_t at = 0; at + dirent::kSize <= bytes.size(); at += dirent::kSize) {
    const std::uint8_t* e = &bytes[at];
    if (e[0] == 0x00) break;  // nothing follows the end marker
    if (e[0] == 0xE5) {
      // Slots before a deleted entry must not name the next live one.
      lfn.Reset();
      continue;
    }
    const std::uint8_t attr = e[dirent::kAttr];
    // Tested before the volume bit, because long-name slots have that bit set as well. The two top
    // attribute bits are ignored.
    if ((attr & 0x3F) == kAttrLongName) {
      lfn.Slot(e);
      continue;
    }
    ShortName shortName;
    std::memcpy(shortName.data(), e, 11);
    // Taken before the entry can be skipped, so that volume labels and dot entries also use up any
    // pending slots.
    std::u16string longName = lfn.Take(shortName);
    if (attr & kAttrVolume) continue;
    if (e[0] == '.' &&
        (std::memcmp(e, ".          ", 11) == 0 || std::memcmp(e, "..         ", 11) == 0)) {
      continue;
    }
    Entry entry;
    entry.shortName = ShortNameText(e, e[dirent::kCase]);
    entry.longName = longName.empty() ? entry.shortName : std::move(longName);
    if (entry.longName.empty()) continue;
    entry.name = plat::Utf16ToAnsi(entry.longName);
    entry.attributes = attr;
    entry.isDirectory = (attr & kAttrDirectory) != 0;
    entry.firstCluster = Ld16(e + dirent::kClusterLo);
    // The high half counts only on FAT32; FAT12/16 cluster numbers fit in 16 bits.
    if (layout_.type == FatType::kFat32)
      entry.firstCluster |= static_cast<std::uint32_t>(Ld16(e + dirent::kClusterHi)) << 16;
    entry.size = entry.isDirectory ? 0 : Ld32(e + dirent::kFileSize);
    entry.writeDate = Ld16(e + dirent::kWrtDate);
    entry.writeTime = Ld16(e + dirent::kWrtTime);
    out.push_back(std::move(entry));
  }
  return whole;
}

// Starts at a made-up root entry, so an empty path or a lone separator yields the root. Empty
// parts are skipped, which makes doubled and trailing separators harmless.
bool Volume::Lookup(std::string_view path, Entry& out) const {
  if (!Mounted()) return false;
  Entry current;
  current.isDirectory = true;
  current.isRoot = true;
  current.name = "\\";
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') {
      // Steps by whole characters, because the second byte of a double-byte character can equal a
      // backslash.
      end += plat::CharLength(path.substr(end));
    }
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (!current.isDirectory) return false;
    // Cluster 0 would make ListDirectory show the root as the contents of this folder.
    if (current.firstCluster == 0 && !current.isRoot) return false;  // a folder without clusters
    std::vector<Entry> entries;
    // The result is ignored on purpose: a name in the readable part of a damaged folder can still
    // be found.
    ListDirectory(current.firstCluster, entries);
    const std::u16string wanted = FoldAscii(plat::AnsiToUtf16(part));
    bool found = false;
    for (Entry& e : entries) {
      // Either name matches, and the first hit in disk order wins.
      if (FoldAscii(e.longName) == wanted || FoldAscii(e.shortName) == wanted) {
        current = std::move(e);
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  out = current;
  return true;
}

}  // namespace fat
