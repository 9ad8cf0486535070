// Writes a complete FAT volume in one pass: boot sector (and on FAT32 the
// FSInfo sector and the backups), both FATs, the root directory with the
// volume label, every folder and every file of a tree. Clusters are given
// out in order, so every chain is contiguous.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/fatengine/block_device.h"
#include "components/fatengine/fat_layout.h"
#include "components/fatengine/fat_time.h"

namespace fat {

// One entry of the tree to write.
struct Node {
  std::string name;  // in the station's code page; empty for the root
  bool isDirectory = false;
  std::uint64_t size = 0;      // bytes of a file
  std::int64_t mtime = 0;      // seconds since 1970
  std::string sourcePath;      // a file's content comes from this local file ...
  std::string content;         // ... or, when sourcePath is empty, from here
  std::vector<Node> children;  // a folder's entries, written in this order
};

struct BuildOptions {
  std::string label = "DIREROD";  // up to 11 characters of the short-name set
  BuildClock clock;
  // The device reads as zeros where nothing is written (a fresh sparse file,
  // a new memory buffer): the unused tail of each file's last cluster is
  // then not written.
  bool deviceIsZeroed = false;
};

enum BuildResult : int {
  kBuildOk = 0,
  kBuildBadInput = 1,  // a name or label FAT cannot hold, duplicate names
  kBuildNoSpace = 2,   // too many entries or clusters for the volume
  kBuildIoError = 3,   // the device or a source file failed
};

// Writes the volume described by layout holding tree (its children become
// the root directory's entries) onto device, which must be at least
// layout.VolumeBytes() long. Unused data clusters are never written: a
// fresh (zeroed) device gives a deterministic image. Returns a BuildResult; on
// failure why says what went wrong, and for kBuildBadInput and
// kBuildNoSpace nothing has been written.
int BuildVolume(BlockDevice& device, const Layout& layout, const BuildOptions& options,
                const Node& tree, std::string& why);

// Upper-cases label and checks it: 1 to 11 characters of the short-name
// set (letters, digits, blanks and ! # $ % & ' ( ) - @ ^ _ ` { } ~).
bool NormaliseLabel(const std::string& label, std::string& out);

}  // namespace fat
