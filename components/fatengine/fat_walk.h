// Walking a folder tree of an untrusted volume. The walk gives every
// cluster out at most once: a chain that runs into a cluster already seen
// (a loop through folders, files sharing clusters) is left out, so the
// walk ends and produces no more than the volume holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/fatengine/fat_volume.h"

namespace fat {

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A folder at path (names from the walk's start, in the station's code
  // page) before its entries. False leaves its content out and counts as a
  // failed entry.
  virtual bool EnterDirectory(const std::vector<std::string>& path) = 0;
  virtual void LeaveDirectory(const std::vector<std::string>& path) { (void)path; }
  // A file with its checked chain. False counts as a failed entry.
  virtual bool File(const std::vector<std::string>& path, const Entry& entry,
                    const std::vector<std::uint32_t>& chain) = 0;
};

// Deepest folder level walked; deeper folders are left out.
inline constexpr std::size_t kMaxWalkDepth = 64;

// Walks the folder `start` (from Lookup) depth first. Entries whose name
// cannot be a local name (empty, ".", "..", holding "/", "\" or a control
// character) or whose data is damaged are left out. Returns the number of
// entries left out or failed by the visitor; 0 when everything was visited.
std::size_t WalkTree(const Volume& volume, const Entry& start, TreeVisitor& visitor);

// True when name can name a local file or folder.
bool SafeLocalName(const std::string& name);

}  // namespace fat
