// Reading a FAT volume whose bytes may be anything: an image read back from
// a device is untrusted. Every boot-sector field is checked before use,
// every cluster number is range-checked, every chain is bounded, and no read
// leaves the device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/fatengine/block_device.h"
#include "components/fatengine/fat_layout.h"

namespace fat {

enum MountResult : int {
  kMountOk = 0,
  kMountUnreadable = 1,  // the boot sector or the FAT cannot be read
  kMountBadBootSector = 2,
};

struct Entry {
  std::u16string longName;   // the name readers show: the long name, or the short one
  std::u16string shortName;  // the 8.3 name as text
  std::string name;          // the same in the station's code page
  bool isDirectory = false;
  bool isRoot = false;
  std::uint8_t attributes = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;  // bytes of a file; 0 for a folder
  std::uint16_t writeDate = 0;
  std::uint16_t writeTime = 0;
};

class Volume {
 public:
  // Checks the boot sector of device and loads the first FAT. The device
  // must outlive the volume. Returns a MountResult.
  int Mount(BlockDevice& device);
  bool Mounted() const { return device_ != nullptr; }

  const Layout& GetLayout() const { return layout_; }
  // The label of the boot sector, blanks trimmed ("NO NAME" when it is
  // missing or unreadable).
  const std::string& Label() const { return label_; }

  // Lists the folder whose chain starts at firstCluster (0: the root) into
  // out, leaving out ".", "..", the volume label, deleted entries and
  // damaged long-name slots (the short name then stands). False when the
  // folder's chain is damaged (out is then what could be read).
  bool ListDirectory(std::uint32_t firstCluster, std::vector<Entry>& out) const;

  // Finds path ("\" or "/" between names, matched without regard to ASCII
  // case against long and short names). An empty path or "\" gives the root
  // as a folder entry with first cluster 0. False when a name is missing or
  // a folder on the way is damaged.
  bool Lookup(std::string_view path, Entry& out) const;

  // The clusters of the chain starting at first, at most maxClusters of
  // them. False for a cluster out of range, a free or bad cluster in the
  // chain, or a chain longer than maxClusters (a loop ends there at the
  // latest).
  bool Chain(std::uint32_t first, std::uint64_t maxClusters, std::vector<std::uint32_t>& out) const;

  // The chain of a file, exactly as many clusters as its size needs. False
  // when the chain is shorter, damaged or the size is non-zero with no first
  // cluster.
  bool FileChain(const Entry& file, std::vector<std::uint32_t>& out) const;

  // Reads n bytes at offset of a file whose chain FileChain gave. False when
  // the range lies outside the file or the device fails.
  bool ReadFileData(const std::vector<std::uint32_t>& chain, std::uint32_t fileSize,
                    std::uint64_t offset, void* data, std::size_t n) const;

  // The FAT entry of cluster, or 0xFFFFFFFF when cluster is out of range.
  std::uint32_t Next(std::uint32_t cluster) const;

 private:
  bool ParseBootSector(const std::uint8_t* b, std::size_t size);
  bool ReadDirectoryBytes(std::uint32_t firstCluster, std::vector<std::uint8_t>& out) const;

  BlockDevice* device_ = nullptr;
  Layout layout_;
  std::string label_;
  std::vector<std::uint8_t> fat_;  // the first FAT, as far as the clusters need it
};

}  // namespace fat
