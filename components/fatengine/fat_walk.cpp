/*
 * Walks a folder tree depth first, hands its folders and files to a visitor and counts what was
 * left out. WalkTree claims the start folder's clusters and calls Directory, which claims each
 * entry's chain before it recurses or calls File. The claims live in one bitmap for the whole
 * walk, so the first entry whose chain is accepted keeps its clusters.
 */
#include "components/fatengine/fat_walk.h"

namespace fat {

namespace {

struct Walker {
  const Volume& volume;
  TreeVisitor& visitor;
  std::vector<bool> seen;  // by cluster number
  std::size_t failed = 0;
  std::vector<std::string> path;

  // Marks the clusters of chain as given out; false when one already was.
  bool Claim(const std::vector<std::uint32_t>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (seen[chain[i]]) {
        // Gives back only what this call marked: for 5, 6, 7 with 7 taken, 5 and 6 are freed and 7
        // stays with its owner.
        for (std::size_t k = 0; k < i; ++k) seen[chain[k]] = false;  // a loop within the chain
        return false;
      }
      seen[chain[i]] = true;
    }
    return true;
  }

  void Directory(std::uint32_t firstCluster, bool isRoot) {
    if (!visitor.EnterDirectory(path)) {
      ++failed;
      return;
    }
    std::vector<Entry> entries;
    if (!volume.ListDirectory(isRoot ? 0 : firstCluster, entries)) ++failed;
    for (const Entry& e : entries) {
      if (!SafeLocalName(e.name)) {
        ++failed;
        continue;
      }
      path.push_back(e.name);
      if (e.isDirectory) {
        std::vector<std::uint32_t> chain;
        // With 4096-byte clusters this allows 2097152 / 4096 + 1 = 513.
        const std::uint64_t maxClusters = 65536ull * 32 / volume.GetLayout().ClusterBytes() + 1;
        // Cluster 0 would make ListDirectory list the root again. path already holds this folder,
        // so level 64 is walked and level 65 is not.
        if (e.firstCluster == 0 || path.size() > kMaxWalkDepth) {
          ++failed;
        } else {
          // A chain too long for a folder still lists its first part, but
          // every cluster of it is claimed.
          volume.Chain(e.firstCluster, maxClusters, chain);
          if (chain.empty() || !Claim(chain))
            ++failed;
          else
            Directory(e.firstCluster, false);
        }
      } else {
        std::vector<std::uint32_t> chain;
        // The order matters: a chain is claimed only once FileChain accepts it, and the visitor
        // sees only claimed chains.
        if (!volume.FileChain(e, chain) || !Claim(chain) || !visitor.File(path, e, chain)) ++failed;
      }
      path.pop_back();
    }
    visitor.LeaveDirectory(path);
  }
};

}  // namespace

bool SafeLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || u == 0x7F) return false;
  }
  return true;
}

std::size_t WalkTree(const Volume& volume, const Entry& start, TreeVisitor& visitor) {
  if (!volume.Mounted() || !start.isDirectory) return 1;
  // Data clusters are numbered from 2, so the highest index is clusterCount + 1.
  Walker walker{
      volume,
      visitor,
      std::vector<bool>(static_cast<std::size_t>(volume.GetLayout().clusterCount) + 2, false),
      0,
      {}};
  if (start.isRoot) {
    // A FAT32 root is a cluster chain like any folder's; the FAT12 and FAT16 root lies outside the
    // numbered clusters.
    if (volume.GetLayout().type == FatType::kFat32) {
      std::vector<std::uint32_t> chain;
      volume.Chain(volume.GetLayout().rootCluster,
                   65536ull * 32 / volume.GetLayout().ClusterBytes() + 1, chain);
      walker.Claim(chain);
    }
    walker.Directory(0, true);
  } else {
    std::vector<std::uint32_t> chain;
    if (start.firstCluster == 0) return 1;
    volume.Chain(start.firstCluster, 65536ull * 32 / volume.GetLayout().ClusterBytes() + 1, chain);
    walker.Claim(chain);
    walker.Directory(start.firstCluster, false);
  }
  return walker.failed;
}

}  // namespace fat
