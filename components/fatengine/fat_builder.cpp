/*
 * Turns a tree of nodes into a FAT volume in three stages that depend on their order. Planning
 * walks the tree, checks names and sizes, builds the directory bytes of each folder with the
 * cluster fields still zero, and counts the clusters needed. Allocation then numbers the clusters
 * and patches those numbers into the planned bytes. Writing derives the allocation table from the
 * same plans and sends the lot to the device. The shared list of plans links the stages, and
 * names, entry counts and free space are checked before the first write.
 */
#include "components/fatengine/fat_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "components/fatengine/fat_boot.h"
#include "components/fatengine/fat_bytes.h"
#include "components/fatengine/fat_names.h"
#include "platform/codepage.h"
#include "platform/open_file.h"

namespace fat {

namespace {

constexpr std::size_t kMaxDirectoryEntries = 65536;  // FAT's limit per folder

// A folder's entries as they will be written, before clusters are known.
struct DirPlan {
  // Points into the caller's tree, which must stay alive and unchanged until writing ends.
  const Node* node = nullptr;
  std::vector<std::uint8_t> bytes;      // 32-byte entries
  // Needed because long-name slots make the position of a child's short entry irregular.
  std::vector<std::size_t> childEntry;  // offset of each child's short entry
  std::uint32_t firstCluster = 0;       // 0: the FAT12/16 root region
  std::uint32_t clusters = 0;
  // Files hold SIZE_MAX here, so that index i means the same child as in childEntry and
  // childCluster.
  std::vector<std::size_t> subdirs;         // plan indexes of child folders, by child order
  std::vector<std::uint32_t> childCluster;  // first cluster of each child
};

// Holds references only, so the layout, options and message string must outlive it.
struct Builder {
  const Layout& layout;
  const BuildOptions& options;
  std::string& why;
  // Grows while PlanDirectory recurses, which can move the elements: planning code goes through
  // plans[index] and keeps no reference across a call.
  std::vector<DirPlan> plans;  // plans[0] is the root
  // Data clusters are numbered from 2, as FAT entries 0 and 1 are reserved.
  std::uint32_t nextCluster = 2;
  std::uint64_t clustersNeeded = 0;

  // With a fixed clock the nodes' own times are ignored, so differing mtimes do not change the
  // image.
  std::int64_t TimeOf(const Node& node) const {
    return options.clock.fixed ? options.clock.now : node.mtime;
  }

  // One time fills creation, access and write fields; the access field has room for a date only.
  void PutStamp(std::uint8_t* e, std::int64_t seconds) const {
    const Stamp s = EncodeTime(seconds, options.clock.fixed);
    e[dirent::kCrtTenth] = s.tenth;
    St16(e + dirent::kCrtTime, s.time);
    St16(e + dirent::kCrtDate, s.date);
    St16(e + dirent::kAccDate, s.date);
    St16(e + dirent::kWrtTime, s.time);
    St16(e + dirent::kWrtDate, s.date);
  }

  // The number is split over two separate fields: 0x12345 is stored as 1 and 0x2345. FAT12/16
  // numbers fit in the low half.
  static void PutCluster(std::uint8_t* e, std::uint32_t cluster) {
    St16(e + dirent::kClusterHi, cluster >> 16);
    St16(e + dirent::kClusterLo, cluster & 0xFFFF);
  }

  // Rounds up: with 4096-byte clusters, 4097 bytes take (4097 + 4095) / 4096 = 2 clusters, and 0
  // bytes take none.
  std::uint64_t ClustersFor(std::uint64_t bytes) const {
    return (bytes + layout.ClusterBytes() - 1) / layout.ClusterBytes();
  }

  std::string Where(const std::string& path) const {
    return path.empty() ? "the root" : "\"" + path + "\"";
  }

  // Builds the entries of node's folder and, recursively, of its subfolders.
  // Returns a BuildResult.
  int PlanDirectory(const Node& node, const std::string& path, bool isRoot) {
    // The index is fixed before any recursion, so a parent can record plans.size() as its child's
    // index just before planning it.
    const std::size_t index = plans.size();
    plans.emplace_back();
    plans[index].node = &node;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> childEntry;
    std::set<ShortName> taken;
    std::set<std::u16string> folded;

    if (isRoot) {
      std::uint8_t e[dirent::kSize] = {};
      std::memset(e, ' ', 11);
      std::memcpy(e, options.label.data(), std::min<std::size_t>(options.label.size(), 11));
      e[dirent::kAttr] = kAttrVolume;
      PutStamp(e, options.clock.now);
      bytes.insert(bytes.end(), e, e + dirent::kSize);
      // The label occupies a short name too. A child whose short name equals it fails the insert
      // below and gets a generated alias instead.
      ShortName label;
      std::memcpy(label.data(), e, 11);
      taken.insert(label);
    } else {
      // "." and ".." come first; their clusters are filled in later.
      for (int dots = 1; dots <= 2; ++dots) {
        std::uint8_t e[dirent::kSize] = {};
        std::memset(e, ' ', 11);
        std::memset(e, '.', static_cast<std::size_t>(dots));
        e[dirent::kAttr] = kAttrDirectory;
        PutStamp(e, TimeOf(node));
        bytes.insert(bytes.end(), e, e + dirent::kSize);
      }
    }

    // Short names of plain 8.3 children are taken first so that generated
    // aliases never steal them.
    std::vector<std::u16string> names;
    names.reserve(node.children.size());
    // All children are checked before any entry is built. Exact duplicates are refused along with
    // names that differ in case, since lookups on FAT ignore case.
    for (const Node& child : node.children) {
      const std::string childPath = path.empty() ? child.name : path + "/" + child.name;
      if (!StorableName(child.name)) {
        why = "the name \"" + childPath + "\" cannot be stored on a FAT volume";
        return kBuildBadInput;
      }
      std::u16string name = plat::AnsiToUtf16(child.name);
      if (!folded.insert(FoldAscii(name)).second) {
        why = "two entries in " + Where(path) + " differ only in case: \"" + child.name + "\"";
        return kBuildBadInput;
      }
      // The directory entry stores the size in 32 bits.
      if (!child.isDirectory && child.size > 0xFFFFFFFFull) {
        why = "the file \"" + childPath + "\" is larger than FAT allows (4 GiB - 1)";
        return kBuildBadInput;
      }
      names.push_back(std::move(name));
    }
    std::vector<ShortName> shortNames(names.size());
    std::vector<std::uint8_t> caseBits(names.size(), 0);
    std::vector<bool> plain(names.size(), false);
    // Names that fit 8.3 need no long-name slots; the case bits record lower-case parts.
    for (std::size_t i = 0; i < names.size(); ++i) {
      ShortName sn;
      std::uint8_t bits = 0;
      if (PlainShortName(names[i], sn, bits) && taken.insert(sn).second) {
        shortNames[i] = sn;
        caseBits[i] = bits;
        plain[i] = true;
      }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (plain[i]) continue;
      if (!GenerateShortName(names[i], taken, shortNames[i])) {
        why = "too many similar names in " + Where(path);
        return kBuildBadInput;
      }
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
      const Node& child = node.children[i];
      // Long-name slots must stand directly before their short entry and carry its checksum, which
      // is why all short names are settled before this loop.
      if (!plain[i]) AppendLongNameSlots(names[i], ShortNameChecksum(shortNames[i]), bytes);
      std::uint8_t e[dirent::kSize] = {};
      std::memcpy(e, shortNames[i].data(), 11);
      e[dirent::kAttr] = child.isDirectory ? kAttrDirectory : kAttrArchive;
      e[dirent::kCase] = caseBits[i];
      PutStamp(e, TimeOf(child));
      if (!child.isDirectory) St32(e + dirent::kFileSize, static_cast<std::uint32_t>(child.size));
      // Taken after the slots were appended, so it is the offset of the short entry itself.
      childEntry.push_back(bytes.size());
      bytes.insert(bytes.end(), e, e + dirent::kSize);
    }

    // Counts the label, the dot entries and long-name slots as well as the children.
    const std::size_t entries = bytes.size() / dirent::kSize;
    if (entries > kMaxDirectoryEntries) {
      why = Where(path) + " needs " + std::to_string(entries) +
            " directory entries; a FAT folder holds at most 65536";
      return kBuildNoSpace;
    }
    if (isRoot && layout.type != FatType::kFat32) {
      if (entries > layout.rootEntries) {
        why = "the root directory needs " + std::to_string(entries) +
              " entries (long names take several) but a " + TypeName(layout.type) + " root holds " +
              std::to_string(layout.rootEntries);
        return kBuildNoSpace;
      }
      // The FAT12/16 root is a fixed region outside the clusters. It is padded to its full length,
      // so writing it also clears old entries, and its plan keeps clusters at 0.
      bytes.resize(static_cast<std::size_t>(layout.rootSectors) * layout.bytesPerSector, 0);
    } else {
      // The padding zeroes mark the end of the folder for readers. For example, 130 entries are
      // 4160 bytes, so with 4096-byte clusters the folder takes 2 clusters and 8192 bytes.
      const std::uint64_t clusters = std::max<std::uint64_t>(1, ClustersFor(bytes.size()));
      bytes.resize(static_cast<std::size_t>(clusters * layout.ClusterBytes()), 0);
      plans[index].clusters = static_cast<std::uint32_t>(clusters);
      clustersNeeded += clusters;
    }
    plans[index].bytes = std::move(bytes);
    plans[index].childEntry = std::move(childEntry);
    plans[index].childCluster.assign(node.children.size(), 0);

    for (const Node& child : node.children) {
      if (child.isDirectory) {
        plans[index].subdirs.push_back(plans.size());
        const int r =
            PlanDirectory(child, path.empty() ? child.name : path + "/" + child.name, false);
        if (r != kBuildOk) return r;
      } else {
        plans[index].subdirs.push_back(SIZE_MAX);
        // An empty file adds nothing here, matching Allocate, which gives it no cluster.
        clustersNeeded += ClustersFor(child.size);
      }
    }
    return kBuildOk;
  }

  // Gives out clusters: each folder, then its files, then its subfolders.
  void Allocate(std::size_t index, std::uint32_t parentCluster) {
    // This reference stays valid through the recursion because plans no longer grows. Example for
    // FAT32 with 4096-byte clusters: a one-cluster root gets 2, a 10000-byte file in it gets 3 to
    // 5, and the first subfolder starts at 6.
    DirPlan& plan = plans[index];
    if (plan.clusters > 0) {
      plan.firstCluster = nextCluster;
      nextCluster += plan.clusters;
    }
    const Node& node = *plan.node;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      const Node& child = node.children[i];
      // An empty file keeps first cluster 0, the FAT mark for no data.
      if (child.isDirectory || child.size == 0) continue;
      plan.childCluster[i] = nextCluster;
      nextCluster += static_cast<std::uint32_t>(ClustersFor(child.size));
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (!node.children[i].isDirectory) continue;
      const std::size_t sub = plan.subdirs[i];
      Allocate(sub, index == 0 ? 0 : plan.firstCluster);
      // Known only after the recursive call has placed the subfolder.
      plans[index].childCluster[i] = plans[sub].firstCluster;
    }
    // "." names the folder itself, ".." its parent (0 when that is the
    // root, on FAT32 too).
    if (index != 0) {
      PutCluster(plans[index].bytes.data(), plans[index].firstCluster);
      PutCluster(plans[index].bytes.data() + dirent::kSize, parentCluster);
    }
    // Fills the fields planning left at zero; childEntry leads past the long-name slots.
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      PutCluster(plans[index].bytes.data() + plans[index].childEntry[i],
                 plans[index].childCluster[i]);
    }
  }

  // Needs the numbers from Allocate. The test for empty files must match the one there, or a chain
  // would start at cluster 0.
  std::vector<std::uint8_t> MakeFat() const {
    FatTable table(layout);
    for (const DirPlan& plan : plans) {
      if (plan.clusters > 0) table.Chain(plan.firstCluster, plan.clusters);
      for (std::size_t i = 0; i < plan.node->children.size(); ++i) {
        const Node& child = plan.node->children[i];
        if (!child.isDirectory && child.size > 0)
          table.Chain(plan.childCluster[i], ClustersFor(child.size));
      }
    }
    return table.Take();
  }

  // zeros holds a cluster of zero bytes.
  bool WriteFileData(BlockDevice& device, const Node& node, std::uint32_t first,
                     const std::vector<std::uint8_t>& zeros) {
    const std::uint64_t base = layout.ClusterOffset(first);
    const std::uint64_t padded = ClustersFor(node.size) * layout.ClusterBytes();
    if (node.sourcePath.empty()) {
      // The clusters and the directory entry were derived from size, so content of another length
      // would contradict them.
      if (node.content.size() != node.size) {
        why = "the content of \"" + node.name + "\" does not match its size";
        return false;
      }
      if (!device.Write(base, node.content.data(), node.content.size())) {
        why = "cannot write the image";
        return false;
      }
    } else {
      plat::OpenFile source;
      if (!source.Open(node.sourcePath, plat::OpenMode::kRead)) {
        why = "cannot read \"" + node.sourcePath + "\": " + std::strerror(errno);
        return false;
      }
      if (!device.WriteFromFile(source, base, node.size)) {
        why = "\"" + node.sourcePath + "\" shrank or could not be read while the image was built";
        return false;
      }
    }
    // Zero the slack of the last cluster: a reused device keeps no stale
    // bytes there.
    const std::uint64_t slack = padded - node.size;
    if (slack > 0 && !options.deviceIsZeroed) {
      if (!device.Write(base + node.size, zeros.data(), static_cast<std::size_t>(slack))) {
        why = "cannot write the image";
        return false;
      }
    }
    return true;
  }

  // A failure part way leaves what was already written on the device.
  int Write(BlockDevice& device) {
    if (device.Size() < layout.VolumeBytes()) {
      why = "the device is smaller than the volume";
      return kBuildIoError;
    }
    // Clusters are given out without gaps from 2, so nextCluster - 2 is the number in use.
    const std::vector<std::uint8_t> reserved =
        MakeReservedArea(layout, options.label, options.clock.volumeId, nextCluster - 2);
    const std::vector<std::uint8_t> table = MakeFat();
    if (!device.Write(0, reserved.data(), reserved.size())) {
      why = "cannot write the image";
      return kBuildIoError;
    }
    for (std::uint32_t copy = 0; copy < layout.numFats; ++copy) {
      if (!device.Write(layout.FatOffset(copy), table.data(), table.size())) {
        why = "cannot write the image";
        return kBuildIoError;
      }
    }
    for (const DirPlan& plan : plans) {
      // Only the FAT12/16 root has first cluster 0 after allocation.
      const std::uint64_t at =
          plan.firstCluster == 0 ? layout.RootOffset() : layout.ClusterOffset(plan.firstCluster);
      if (!device.Write(at, plan.bytes.data(), plan.bytes.size())) {
        why = "cannot write the image";
        return kBuildIoError;
      }
    }
    const std::vector<std::uint8_t> zeros(layout.ClusterBytes(), 0);
    for (const DirPlan& plan : plans) {
      for (std::size_t i = 0; i < plan.node->children.size(); ++i) {
        const Node& child = plan.node->children[i];
        if (child.isDirectory || child.size == 0) continue;
        if (!WriteFileData(device, child, plan.childCluster[i], zeros)) {
          return kBuildIoError;
        }
      }
    }
    return kBuildOk;
  }
};

}  // namespace

bool NormaliseLabel(const std::string& label, std::string& out) {
  if (label.empty() || label.size() > 11) return false;
  std::string upper;
  // Characters are tested one at a time because a label is 11 characters without a dot and may
  // contain blanks, unlike an 8.3 name.
  for (char c : label) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u < 0x20) return false;
    const char16_t wide = static_cast<char16_t>(u);
    ShortName ignored;
    std::uint8_t bits = 0;
    const bool ok = c == ' ' || PlainShortName(std::u16string(1, wide), ignored, bits);
    if (!ok) return false;
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  // A leading blank is refused, and out is left unchanged on failure.
  if (upper.front() == ' ') return false;
  out = upper;
  return true;
}

int BuildVolume(BlockDevice& device, const Layout& layout, const BuildOptions& options,
                const Node& tree, std::string& why) {
  // Works on a copy, so the caller's options keep the label as given while the root entry and boot
  // sector share the normalised one.
  BuildOptions checked = options;
  if (!NormaliseLabel(options.label, checked.label)) {
    why = "the volume label \"" + options.label + "\" cannot be stored";
    return kBuildBadInput;
  }
  // The FAT32 root is an ordinary chain: planned first, it gets cluster 2.
  Builder builder{layout, checked, why, {}, 2, 0};
  const int planned = builder.PlanDirectory(tree, "", true);
  if (planned != kBuildOk) return planned;
  // Passing this test keeps the numbers Allocate gives out within 2 to clusterCount + 1.
  if (builder.clustersNeeded > layout.clusterCount) {
    why = "the content needs " + std::to_string(builder.clustersNeeded) + " clusters of " +
          std::to_string(layout.ClusterBytes()) + " bytes but the " + TypeName(layout.type) +
          " volume has " + std::to_string(layout.clusterCount);
    return kBuildNoSpace;
  }
  builder.Allocate(0, 0);
  return builder.Write(device);
}

}  // namespace fat
